#pragma once
// The operating-system services the host services rest on, behind one small interface so that
// Windows (win32/) and Linux (posix/) each implement it with their own calls and tests can put a
// fake in its place (a drive table mapped to temporary folders, chosen free space, failing
// queries). Qt-free: the Windows checks build this library on its own.
//
// Text is UTF-8 throughout; paths are std::filesystem::path (wide on Windows).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vireola::platform {

// The drive kinds of GetDriveTypeW, in its numbering.
enum class DriveType {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

// A child process that could not be started (missing program, no rights, ...).
class ProcessStartError : public std::system_error {
 public:
  ProcessStartError(std::error_code code, const std::string& program)
      : std::system_error(code, "cannot start " + program), program_(program) {}
  const std::string& program() const noexcept { return program_; }

 private:
  std::string program_;
};

using Arg = std::filesystem::path::string_type;

class System {
 public:
  virtual ~System() = default;

  // Every drive root the system lists, in its order ("C:\" on Windows, mount points on Linux);
  // no value when listing fails.
  virtual std::optional<std::vector<std::string>> drive_roots() = 0;
  // The kind of one drive root; no value when the query fails.
  virtual std::optional<DriveType> drive_type(const std::string& root) = 0;
  // The folder a drive root stands for (the root itself, except in fakes).
  virtual std::filesystem::path root_path(const std::string& root) = 0;
  // Free bytes available at the root. Throws std::filesystem::filesystem_error when the drive
  // cannot be asked (not ready, gone).
  virtual std::uint64_t free_space(const std::string& root) = 0;
  // Whether the volume of the root incurs a seek penalty (true: rotating disk, false: no
  // penalty, as on an SSD); no value when the device cannot be asked.
  virtual std::optional<bool> incurs_seek_penalty(const std::string& root) = 0;

  // A text value under HKEY_LOCAL_MACHINE\<key>; no value when the key or value is missing,
  // the data is not text, or there is no registry.
  virtual std::optional<std::string> registry_text(const std::string& key,
                                                   const std::string& value) = 0;
  // Whether the file system's access test for writing passes for `path`.
  virtual bool writable(const std::filesystem::path& path) = 0;

  // The machine-wide shared temporary folder at the root of the system drive, and the root
  // whose write access decides whether it may be created (C:\Temp and C:\ on Windows).
  virtual std::filesystem::path shared_temp_dir() = 0;
  virtual std::filesystem::path shared_temp_root() = 0;
  // The user's temporary folder of the system.
  virtual std::filesystem::path system_temp_dir() = 0;
  // The folder of the running executable.
  virtual std::filesystem::path executable_dir() = 0;

  // The value of an environment variable; no value when it is not set.
  virtual std::optional<std::string> env(const std::string& name) = 0;
  // Looks `name` up on the executable search path (PATH; on Windows also with each extension
  // of PATHEXT when `name` has none of them). No value when nothing is found.
  virtual std::optional<std::filesystem::path> find_executable(const std::string& name) = 0;

  // Starts `argv[0]` with the arguments `argv[1..]`, each reaching the child as one argument,
  // without a console window, its output and error output discarded, and waits for it to end
  // without time-out. Returns its exit code. Throws ProcessStartError when it cannot start.
  virtual int run_hidden(const std::vector<Arg>& argv) = 0;
};

// One command-line argument in the system's own text form.
inline Arg arg(const std::filesystem::path& p) { return p.native(); }
Arg arg_utf8(const std::string& text);

// The user's application-data folder as UTF-8 text: the value of APPDATA. Where APPDATA is unset
// on a system other than Windows, the XDG data folder (XDG_DATA_HOME when it is absolute, else
// .local/share in the home folder), so that a start from a source checkout writes nothing into
// the working folder. Empty when APPDATA is unset on Windows.
std::string app_data_text(System& sys);

// The system of this machine (win32 or posix).
std::shared_ptr<System> native_system();

// The system the host services use: the native one unless a test installed another. Callers
// hold the pointer while they use it, so that a replacement cannot pull it away.
std::shared_ptr<System> current_ptr();
// Installs `sys` (nullptr puts the native system back).
void set_current(std::shared_ptr<System> sys);

}  // namespace vireola::platform
