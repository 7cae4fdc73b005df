#include "sandbox.h"

#include <cstdlib>

namespace vireola::simrun {
namespace {

namespace fs = std::filesystem;

constexpr const char* ROOT = "C:\\";

class SandboxSystem : public platform::System {
 public:
  explicit SandboxSystem(SandboxPaths paths)
      : paths_(std::move(paths)), native_(platform::native_system()) {}

  std::optional<std::vector<std::string>> drive_roots() override {
    return std::vector<std::string>{ROOT};
  }
  std::optional<platform::DriveType> drive_type(const std::string& root) override {
    return root == ROOT ? platform::DriveType::Fixed : platform::DriveType::NoRootDir;
  }
  fs::path root_path(const std::string& root) override {
    return root == ROOT ? paths_.drive : fs::path(root);
  }
  std::uint64_t free_space(const std::string& root) override {
    return fs::space(root_path(root)).available;
  }
  std::optional<bool> incurs_seek_penalty(const std::string&) override { return false; }
  std::optional<std::string> registry_text(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool writable(const fs::path& path) override { return native_->writable(path); }
  fs::path shared_temp_dir() override { return paths_.shared / "Temp"; }
  fs::path shared_temp_root() override { return paths_.shared; }
  fs::path system_temp_dir() override { return paths_.temp; }
  fs::path executable_dir() override { return native_->executable_dir(); }
  std::optional<std::string> env(const std::string& name) override { return native_->env(name); }
  std::optional<fs::path> find_executable(const std::string& name) override {
    return native_->find_executable(name);
  }
  int run_hidden(const std::vector<platform::Arg>& argv) override {
    return native_->run_hidden(argv);
  }

 private:
  SandboxPaths paths_;
  std::shared_ptr<platform::System> native_;
};

std::string utf8(const fs::path& p) {
  const auto s = p.u8string();
  return {s.begin(), s.end()};
}

}  // namespace

std::vector<fs::path> SandboxPaths::temporary_folders() const { return {drive, shared, temp}; }

SandboxPaths make_sandbox(const fs::path& dir) {
  const fs::path root = fs::absolute(dir);
  SandboxPaths p;
  p.appdata = root / "appdata";
  p.home = root / "home";
  p.temp = root / "tmp";
  p.drive = root / "drive";
  p.shared = root / "shared";
  p.photoshop_settings =
      p.appdata / "Adobe" / "Adobe Photoshop 2025" / "Adobe Photoshop 2025 Settings";
  for (const fs::path& f : {p.appdata, p.home, p.temp, p.drive, p.shared, p.photoshop_settings}) {
    fs::create_directories(f);
  }
  ::setenv("APPDATA", utf8(p.appdata).c_str(), 1);
  ::setenv("HOME", utf8(p.home).c_str(), 1);
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) ::setenv(name, utf8(p.temp).c_str(), 1);
  return p;
}

std::shared_ptr<platform::System> sandbox_system(const SandboxPaths& paths) {
  return std::make_shared<SandboxSystem>(paths);
}

}  // namespace vireola::simrun
