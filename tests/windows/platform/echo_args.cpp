// Test child for the process start: writes the arguments it received, as the C runtime split
// them, to the file named by VIREOLA_ECHO_FILE (UTF-8, each ended by a NUL byte) and exits
// with the status in VIREOLA_ECHO_STATUS.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* file = _wgetenv(L"VIREOLA_ECHO_FILE");
  if (file) {
    if (FILE* f = _wfopen(file, L"wb")) {
      for (int i = 0; i < argc; ++i) {
        const std::string a = utf8(argv[i]);
        std::fwrite(a.data(), 1, a.size(), f);
        std::fputc('\0', f);
      }
      std::fclose(f);
    }
  }
  std::printf("some output that nobody reads\n");
  const wchar_t* status = _wgetenv(L"VIREOLA_ECHO_STATUS");
  return status ? _wtoi(status) : 0;
}
