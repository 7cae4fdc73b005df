// The platform layer on Windows: kernel32 drive and volume queries, the registry,
// CreateProcessW and the executable search with PATHEXT.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <cwctype>

#include "platform/command_line.h"
#include "platform/system.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. As the length is passed explicitly, n counts
  // no terminator: the two bytes of "é" give n = 1. Empty text returns earlier because the call
  // rejects a length of 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  // Measures and then fills, like wide. The last two arguments have to be null for CP_UTF8.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Call this straight after the failing function: a further system call may overwrite the thread's
// error code.
std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::optional<std::wstring> env_wide(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  // n includes the terminator and got does not: for "abc" they are 4 and 3, so the resize below
  // removes the extra character.
  std::wstring buf(n, L'\0');
  DWORD got = GetEnvironmentVariableW(name, buf.data(), n);
  // A length of 0 also fits a variable set to empty text, so the error code decides whether it is
  // missing.
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  buf.resize(got);
  return buf;
}

std::vector<std::wstring> split(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  // The test is <= so that the part after the last separator is kept even when empty: "a;b;" gives
  // "a", "b" and "". Empty text gives one empty part; the callers skip those.
  while (start <= s.size()) {
    std::size_t end = s.find(sep, start);
    if (end == std::wstring::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// The two records of the seek-penalty query (STORAGE_PROPERTY_QUERY and
// DEVICE_SEEK_PENALTY_DESCRIPTOR), declared here with the field names we use.
struct Query {
  // The device reads and fills these records as raw memory, so the order and width of the fields
  // must stay as they are.
  DWORD PropertyId;
  DWORD QueryType;
  BYTE Extra[1];
};
struct Seek {
  DWORD Version;
  DWORD Size;
  BYTE IncursSeekPenalty;
};
constexpr DWORD IOCTL_QUERY_PROPERTY = 0x2D1400;
constexpr DWORD SEEK_PENALTY_PROPERTY = 7;
constexpr DWORD STANDARD_QUERY = 0;

class Win32System final : public System {
 public:
  std::optional<std::vector<std::string>> drive_roots() override {
    DWORD n = GetLogicalDriveStringsW(0, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring buf(n, L'\0');
    DWORD got = GetLogicalDriveStringsW(n, buf.data());
    // A result larger than n means that the list outgrew the buffer between the two calls, so its
    // content cannot be used.
    if (got == 0 || got > n) return std::nullopt;
    std::vector<std::string> out;
    // The buffer holds strings one after another, each with its terminator, and an empty one ends
    // the list. "C:\" has length 3, so p moves on by 4.
    for (const wchar_t* p = buf.c_str(); *p; p += wcslen(p) + 1) out.push_back(narrow(p));
    return out;
  }

  std::optional<DriveType> drive_type(const std::string& root) override {
    UINT t = GetDriveTypeW(wide(root).c_str());
    // The cast relies on DriveType using the numbers of GetDriveTypeW; a value past the last known
    // kind is not cast.
    if (t > DRIVE_RAMDISK) return std::nullopt;
    return static_cast<DriveType>(t);
  }

  fs::path root_path(const std::string& root) override { return fs::path(wide(root)); }

  std::uint64_t free_space(const std::string& root) override {
    ULARGE_INTEGER avail{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(wide(root).c_str(), &avail, &total, &free)) {
      throw fs::filesystem_error("GetDiskFreeSpaceExW", root_path(root), last_error());
    }
    // With disk quotas the amount available to the calling user can be lower than the free space
    // of the volume, so `avail` is returned.
    return avail.QuadPart;
  }

  std::optional<bool> incurs_seek_penalty(const std::string& root) override {
    if (root.empty()) return std::nullopt;
    std::wstring device = L"\\\\.\\";
    // Only the drive letter is used: "C:\" becomes "\\.\C:". A backslash at the end would name the
    // root folder instead of the volume.
    device += static_cast<wchar_t>(static_cast<unsigned char>(root[0]));
    device += L':';
    // Access 0 allows querying the device without reading it, so no administrator rights are
    // needed.
    HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::nullopt;
    Query query{SEEK_PENALTY_PROPERTY, STANDARD_QUERY, {0}};
    Seek seek{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_QUERY_PROPERTY, &query, sizeof(query), &seek, sizeof(seek),
                              &returned, nullptr);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return seek.IncursSeekPenalty != 0;
  }

  std::optional<std::string> registry_text(const std::string& key,
                                           const std::string& value) override {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring name = wide(value);
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::string> out;
    // This first query fetches only type and size, so data that is not text is turned away before
    // a buffer is made. REG_EXPAND_SZ text is returned with its %NAME% parts unexpanded.
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // One extra character leaves room for a terminator: 10 bytes of data give 6 characters, and
      // 12 bytes are offered to the second query.
      std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
      DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      if (RegQueryValueExW(h, name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
        // Stored strings need not carry their terminator.
        data.resize(wcsnlen(data.c_str(), size / sizeof(wchar_t)));
        out = narrow(data);
      }
    }
    // Success and failure of the queries both come through here, so the key is closed either way.
    RegCloseKey(h);
    return out;
  }

  // Mode 2 asks for write permission. The C runtime looks at the read-only attribute and not at
  // access lists, so true is no promise that a write will succeed.
  bool writable(const fs::path& path) override { return _waccess(path.c_str(), 2) == 0; }

  fs::path shared_temp_dir() override { return fs::path(L"C:\\Temp"); }
  fs::path shared_temp_root() override { return fs::path(L"C:\\"); }

  fs::path system_temp_dir() override { return fs::temp_directory_path(); }

  fs::path executable_dir() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return fs::current_path();
      // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
      // complete path. Otherwise the buffer doubles, from 260 to 520 and so on.
      if (n < buf.size()) {
        buf.resize(n);
        return fs::path(buf).parent_path();
      }
      buf.resize(buf.size() * 2);
    }
  }

  std::optional<std::string> env(const std::string& name) override {
    auto v = env_wide(wide(name).c_str());
    if (!v) return std::nullopt;
    return narrow(*v);
  }

  std::optional<fs::path> find_executable(const std::string& name) override {
    std::vector<std::wstring> exts;
    std::wstring pathext = env_wide(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
    for (std::wstring& e : split(pathext, L';')) {
      // An empty extension would match the end of every name below, and then no extension would be
      // tried.
      if (!e.empty()) exts.push_back(e);
    }
    const std::wstring wname = wide(name);
    const std::wstring lname = lower(wname);
    std::vector<std::wstring> files;
    for (const std::wstring& e : exts) {
      std::wstring le = lower(e);
      // The comparison ignores case: "tool.EXE" ends in a listed extension and is tried as given.
      // "python3.11" does not, so only names such as "python3.11.EXE" are tried, in PATHEXT order.
      if (lname.size() >= le.size() &&
          lname.compare(lname.size() - le.size(), le.size(), le) == 0) {
        files = {wname};
        break;
      }
    }
    if (files.empty()) {
      for (const std::wstring& e : exts) files.push_back(wname + e);
    }
    auto is_file = [](const fs::path& p) {
      std::error_code ec;
      return fs::exists(p, ec) && !fs::is_directory(p, ec);
    };
    // A name with a separator is a path: PATH is not searched, but the extensions still apply.
    if (wname.find_first_of(L"\\/") != std::wstring::npos) {
      for (const std::wstring& f : files) {
        if (is_file(f)) return fs::path(f);
      }
      return std::nullopt;
    }
    auto path = env_wide(L"PATH");
    if (!path) return std::nullopt;
    for (std::wstring dir : split(*path, L';')) {
      // PATH entries may be quoted. The size test keeps a lone quote, which is both front and
      // back, from making size - 2 wrap around.
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
        dir = dir.substr(1, dir.size() - 2);
      }
      // Tested after the quotes are gone, so that "" is skipped too; joined with f it would name a
      // file in the current folder.
      if (dir.empty()) continue;
      // Folders form the outer loop: an earlier folder wins whatever the extension, and PATHEXT
      // order decides only within one folder.
      for (const std::wstring& f : files) {
        fs::path candidate = fs::path(dir) / f;
        if (is_file(candidate)) return candidate;
      }
    }
    return std::nullopt;
  }

  int run_hidden(const std::vector<Arg>& argv) override {
    if (argv.empty()) {
      throw ProcessStartError(std::make_error_code(std::errc::invalid_argument), "");
    }
    // The TRUE makes both NUL handles inheritable; without it the child could not use them as its
    // standard handles.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = null_out;
    si.hStdError = null_out;
    PROCESS_INFORMATION pi{};
    std::wstring line = windows_command_line(argv);
    // CreateProcessW may write into the command line, so it gets the buffer of a local string.
    // With argv[0] as the application name there is no PATH search.
    BOOL ok = CreateProcessW(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si,
                             &pi);
    // Saved before the handles are closed, since CloseHandle may change the last error. The child
    // has its own copies of the NUL handles, so closing these does not affect it.
    std::error_code start_error = ok ? std::error_code() : last_error();
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
    if (!ok) throw ProcessStartError(start_error, narrow(argv[0]));
    // Closing the thread handle does not stop the thread; only the process handle is needed for
    // the wait.
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    BOOL got = GetExitCodeProcess(pi.hProcess, &code);
    // Taken before CloseHandle for the same reason as start_error, and thrown only once the
    // process handle is released.
    std::error_code exit_error = got ? std::error_code() : last_error();
    CloseHandle(pi.hProcess);
    if (!got) throw std::system_error(exit_error, "exit code of " + narrow(argv[0]));
    // Codes above the int range turn negative: 0xC0000005, an access violation, is returned as
    // -1073741819.
    return static_cast<int>(code);
  }
};

}  // namespace

std::shared_ptr<System> native_system() { return std::make_shared<Win32System>(); }

}  // namespace vireola::platform
