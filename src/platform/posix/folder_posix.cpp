// Folder on Linux: one descriptor opened with O_NOFOLLOW, entries reached relative to it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/folder.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;

std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }

void check_single_part(const fs::path& name) {
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") {
    throw std::invalid_argument("not a single entry name: " + name.string());
  }
}

}  // namespace

Folder::Folder(const fs::path& path) { open(path, nullptr, {}); }

Folder::Folder(const Folder& parent, const fs::path& name) {
  check_single_part(name);
  open(parent.path_ / name, &parent, name);
}

void Folder::open(const fs::path& path, const Folder* parent, const fs::path& name) {
  path_ = path;
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = parent ? ::openat(parent->fd_, name.c_str(), flags) : ::open(path.c_str(), flags);
  if (fd < 0) {
    int err = errno;
    // With O_DIRECTORY a link gives ENOTDIR like a file: tell the two apart.
    struct stat st {};
    if (err == ENOTDIR &&
        (parent ? ::fstatat(parent->fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                : ::lstat(path.c_str(), &st)) == 0 &&
        S_ISLNK(st.st_mode)) {
      err = ELOOP;
    }
    throw fs::filesystem_error("cannot open folder", path, errno_code(err));
  }
  fd_ = fd;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<fs::path> Folder::names() const {
  // The stream gets a descriptor of its own; it shares the reading position, so start over.
  const int dup_fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) throw fs::filesystem_error("cannot list folder", path_, errno_code(errno));
  DIR* dir = ::fdopendir(dup_fd);
  if (!dir) {
    const int err = errno;
    ::close(dup_fd);
    throw fs::filesystem_error("cannot list folder", path_, errno_code(err));
  }
  ::rewinddir(dir);
  std::vector<fs::path> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) throw fs::filesystem_error("cannot list folder", path_, errno_code(err));
  return out;
}

bool Folder::remove_file(const fs::path& name, std::error_code& ec) const {
  ec.clear();
  check_single_part(name);
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) ec = errno_code(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  // unlinkat never follows the entry: should it have been swapped for a link since the test,
  // the link goes, not what it points to.
  if (::unlinkat(fd_, name.c_str(), 0) != 0) {
    if (errno != ENOENT) ec = errno_code(errno);
    return false;
  }
  return true;
}

}  // namespace vireola::platform
