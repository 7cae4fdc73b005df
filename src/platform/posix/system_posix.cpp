// The platform layer on Linux: mount table, statvfs, sysfs, posix_spawn and PATH.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/posix/mount_table.h"
#include "platform/system.h"

extern char** environ;

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file still yields an empty string, not nullopt: inserting nothing only sets the fail
  // bit of s.
  s << in.rdbuf();
  return s.str();
}

std::optional<fs::path> sysfs_block(dev_t device) {
  std::error_code ec;
  // The entry, such as /sys/dev/block/8:1, is a link into the device tree. It must be resolved
  // here, because sysfs_disk takes the parent folder, and the parent of the unresolved path would
  // be /sys/dev/block.
  fs::path dev = fs::canonical(fs::path("/sys/dev/block") / (std::to_string(major(device)) + ":" +
                                                             std::to_string(minor(device))),
                               ec);
  if (ec) return std::nullopt;
  return dev;
}

// The sysfs folder of the whole disk that holds `root` (a partition's parent).
std::optional<fs::path> sysfs_disk(const std::string& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::nullopt;
  auto dev = sysfs_block(st.st_dev);
  if (!dev) {
    // btrfs and other multi-device file systems give their files an anonymous device number:
    // ask the device that is mounted there instead.
    auto mounts = read_text("/proc/self/mounts");
    const std::string source =
        mounts ? posix::mount_source(posix::parse_mounts(*mounts), root) : std::string();
    struct stat src {};
    // The source may be no path at all, or a path that is no block device; neither leads to a disk
    // in sysfs.
    if (source.empty() || ::stat(source.c_str(), &src) != 0 || !S_ISBLK(src.st_mode)) {
      return std::nullopt;
    }
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node itself.
    dev = sysfs_block(src.st_rdev);
    if (!dev) return std::nullopt;
  }
  std::error_code ec;
  // Only partitions have a "partition" entry: .../sda/sda1 becomes .../sda, while a whole disk
  // keeps its own folder. The "removable" and "queue" entries read by the callers belong to the
  // disk.
  if (fs::exists(*dev / "partition", ec)) dev = dev->parent_path();
  return dev;
}

class PosixSystem final : public System {
 public:
  std::optional<std::vector<std::string>> drive_roots() override {
    auto mounts = read_text("/proc/self/mounts");
    auto types = read_text("/proc/filesystems");
    // Without the type list every mount would be filtered out, so a failed read is reported as no
    // value, not as an empty list.
    if (!mounts || !types) return std::nullopt;
    std::vector<std::string> out;
    for (std::string& point :
         posix::local_disk_mounts(posix::parse_mounts(*mounts), posix::block_fs_types(*types))) {
      std::error_code ec;
      // Bind mounts of single files (containers) are no drives.
      if (fs::is_directory(point, ec)) out.push_back(std::move(point));
    }
    return out;
  }

  std::optional<DriveType> drive_type(const std::string& root) override {
    auto disk = sysfs_disk(root);
    if (!disk) return std::nullopt;
    auto removable = read_text(*disk / "removable");
    // The file holds a digit and a line break, so only its start is compared. A disk without a
    // readable file counts as fixed.
    if (removable && removable->rfind('1', 0) == 0) return DriveType::Removable;
    return DriveType::Fixed;
  }

  fs::path root_path(const std::string& root) override { return fs::path(root); }

  std::uint64_t free_space(const std::string& root) override {
    // The overload without an error code is used because the interface promises filesystem_error
    // on failure. `available` leaves out blocks reserved for privileged users.
    return fs::space(fs::path(root)).available;
  }

  std::optional<bool> incurs_seek_penalty(const std::string& root) override {
    auto disk = sysfs_disk(root);
    if (!disk) return std::nullopt;
    auto flag = read_text(*disk / "queue" / "rotational");
    if (!flag || flag->empty()) return std::nullopt;
    if ((*flag)[0] == '0') return false;
    if ((*flag)[0] == '1') return true;
    return std::nullopt;
  }

  std::optional<std::string> registry_text(const std::string&, const std::string&) override {
    return std::nullopt;
  }

  bool writable(const fs::path& path) override { return ::access(path.c_str(), W_OK) == 0; }

  // The user's cache folder plays the part of C:\Temp: a scratch folder outside the program
  // folder that survives a restart. Unlike a machine-wide folder (/var/tmp), no other user can
  // put files or links into it.
  fs::path shared_temp_dir() override { return shared_temp_root() / "Vireola"; }
  fs::path shared_temp_root() override {
    // An empty or relative value is ignored, since is_absolute is false for both; the result must
    // not depend on the working folder.
    if (auto xdg = env("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) return *xdg;
    if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home) / ".cache";
    return fs::temp_directory_path();
  }

  fs::path system_temp_dir() override { return fs::temp_directory_path(); }

  fs::path executable_dir() override {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
  }

  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(v);
  }

  std::optional<fs::path> find_executable(const std::string& name) override {
    auto is_program = [](const fs::path& p) {
      std::error_code ec;
      // Folders usually carry the execute bit too, so access alone would accept them.
      // is_regular_file follows links, so a link to a program passes.
      return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name with a slash is already a path and is tested as it stands, without a look at PATH.
    if (name.find('/') != std::string::npos) {
      if (is_program(name)) return fs::path(name);
      return std::nullopt;
    }
    auto path = env("PATH");
    if (!path) return std::nullopt;
    std::istringstream dirs(*path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      // An empty entry would mean the current folder; programs are not taken from there.
      if (dir.empty()) continue;
      fs::path candidate = fs::path(dir) / name;
      if (is_program(candidate)) return candidate;
    }
    return std::nullopt;
  }

  int run_hidden(const std::vector<Arg>& argv) override {
    if (argv.empty()) {
      throw ProcessStartError(std::make_error_code(std::errc::invalid_argument), "");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added: descriptor 1 must be open
    // on /dev/null before it is duplicated onto 2.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> cargv;
    // posix_spawn wants char* but does not change the strings. The pointers refer to the storage
    // of argv, which outlives the call; the list must end with a null pointer.
    for (const Arg& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // This call does not search PATH, so argv[0] must be a usable path, such as a result of
    // find_executable. The error comes back as the return value, not in errno.
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw ProcessStartError(std::error_code(rc, std::generic_category()), argv[0]);
    int status = 0;
    // A signal handled by this process can interrupt the wait with EINTR; the child is still
    // running then, so wait again. A successful wait also reaps the child.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "waiting for " + argv[0]);
      }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A negative result keeps death by signal apart from the exit codes 0 to 255: SIGKILL gives
    // -9.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
  }
};

}  // namespace

std::shared_ptr<System> native_system() { return std::make_shared<PosixSystem>(); }

}  // namespace vireola::platform
