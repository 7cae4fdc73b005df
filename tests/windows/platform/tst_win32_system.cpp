// The Windows side of the platform layer, run under Wine: drives, free space, the volume
// query, the registry, the process start with its quoting, and the executable search.

#include <windows.h>

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "host/helper/arg_list.h"
#include "platform/system.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAreArray;

// Each test gets its own System object and a scratch folder named after the process id, so runs
// side by side do not share files. Tests of the process start go through echoed(), which passes
// its orders to a small child program in environment variables and reads back the file the child
// wrote.
class Win32SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vireola-win32-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error_code, remove_all does not throw when a file cannot be deleted, and the
    // variables below are still cleared.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // A null value deletes the variable, so children started later do not inherit it.
    SetEnvironmentVariableW(L"VIREOLA_ECHO_FILE", nullptr);
    SetEnvironmentVariableW(L"VIREOLA_ECHO_STATUS", nullptr);
  }
  // The child program must lie in the same folder as the test program.
  fs::path echo() { return sys->executable_dir() / "vireola_echo_args.exe"; }

  std::vector<std::string> echoed(const std::vector<std::wstring>& args, int status,
                                  int* exit_code) {
    const fs::path out = dir / "echo.out";
    // The child inherits this environment, which keeps the file name and the status out of the
    // argument list under test.
    SetEnvironmentVariableW(L"VIREOLA_ECHO_FILE", out.c_str());
    SetEnvironmentVariableW(L"VIREOLA_ECHO_STATUS", std::to_wstring(status).c_str());
    std::vector<Arg> argv{echo().native()};
    argv.insert(argv.end(), args.begin(), args.end());
    *exit_code = sys->run_hidden(argv);
    // run_hidden has already returned the child's exit status, so the file is complete. Binary
    // mode keeps the bytes as written, including the NUL that ends each argument and makes an
    // empty one visible.
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return test::split_args(s.str());
  }

  fs::path dir;
  std::shared_ptr<System> sys = native_system();
};

TEST_F(Win32SystemTest, DrivesAndFreeSpace) {
  const auto roots = sys->drive_roots();
  ASSERT_TRUE(roots.has_value());
  EXPECT_THAT(*roots, Contains("C:\\"));
  EXPECT_EQ(sys->drive_type("C:\\"), DriveType::Fixed);
  EXPECT_GT(sys->free_space("C:\\"), 0u);
  // A drive letter that is not there: no such root, and its free space cannot be read.
  std::string missing;
  // Tries Y down to E and takes the first letter that is not among the roots. If all of them are
  // in use, missing stays empty and the ASSERT below stops the test.
  for (char l = 'Y'; l > 'D'; --l) {
    const std::string r = std::string(1, l) + ":\\";
    if (std::find(roots->begin(), roots->end(), r) == roots->end()) {
      missing = r;
      break;
    }
  }
  ASSERT_FALSE(missing.empty());
  // One missing drive is reported in three ways: a type of its own, an exception and an empty
  // optional.
  EXPECT_EQ(sys->drive_type(missing), DriveType::NoRootDir);
  EXPECT_THROW(sys->free_space(missing), fs::filesystem_error);
  EXPECT_EQ(sys->incurs_seek_penalty(missing), std::nullopt);
}

// ntdll.dll is loaded in every Windows process, so the handle needs no release. Wine adds the
// export wine_get_version, which Windows itself lacks.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(Win32SystemTest, SeekPenaltyQueryOfTheSystemVolume) {
  const auto answer = sys->incurs_seek_penalty("C:\\");
  if (under_wine()) {
    // Wine has no answer for the seek-penalty property: the failing query of the host tests.
    EXPECT_EQ(answer, std::nullopt);
  } else {
    // Either answer is accepted, since the system disk may be solid state or rotating.
    EXPECT_TRUE(answer.has_value());
  }
  EXPECT_EQ(sys->incurs_seek_penalty(""), std::nullopt);
}

TEST_F(Win32SystemTest, RegistryTextValueWrittenAndMissing) {
  const wchar_t* key = L"SOFTWARE\\VireolaTest\\DNG Converter";
  HKEY h = nullptr;
  // Writing below HKEY_LOCAL_MACHINE needs administrator rights; without them the test stops here.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring folder = L"C:\\Program Files\\\u00c4dobe\\DNG Converter";
  // The size is in bytes and includes the closing null: 36 characters give (36 + 1) * 2 = 74.
  RegSetValueExW(h, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  const DWORD number = 7;
  RegSetValueExW(h, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof(number));
  RegCloseKey(h);

  // The literal is split after \x84 because the "d" that follows is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(sys->registry_text("SOFTWARE\\VireolaTest\\DNG Converter", "InstallPath"),
            "C:\\Program Files\\\xc3\x84" "dobe\\DNG Converter");
  EXPECT_EQ(sys->registry_text("SOFTWARE\\VireolaTest\\DNG Converter", "Missing"), std::nullopt);
  // A value that exists but is no text is reported like a missing one.
  EXPECT_EQ(sys->registry_text("SOFTWARE\\VireolaTest\\DNG Converter", "Number"), std::nullopt);
  EXPECT_EQ(sys->registry_text("SOFTWARE\\VireolaTest\\No Such Key", "InstallPath"),
            std::nullopt);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VireolaTest");
}

TEST_F(Win32SystemTest, ChildGetsEveryArgumentWhole) {
  // These are the hard cases of command line quoting. A trailing backslash in a quoted argument
  // must be doubled, or it escapes the closing quote. The two backslashes before the quote in
  // a\\"b must become five: each doubled, plus one for the quote. The empty argument vanishes
  // unless written as a pair of quotes, and a tab separates arguments just as a blank does.
  const std::vector<std::wstring> args{
      L"-d",
      L"C:\\Users\\Some One\\AppData\\Local\\Temp\\raw",
      L"C:\\trailing\\",
      L"C:\\with space\\",
      L"say \"hi\"",
      L"a\\\\\"b",
      L"",
      L"J\u00fcrgen's n\u00e9gatif.CR2",
      L"tab\there",
  };
  int code = -1;
  const auto got = echoed(args, 0, &code);
  EXPECT_EQ(code, 0);
  // This list serves for the count alone. Its strings come from path::string(), which need not be
  // UTF-8 on Windows, so the loop converts each argument again with u8string().
  std::vector<std::string> expected{echo().string()};
  for (const std::wstring& a : args) expected.push_back(fs::path(a).string());
  ASSERT_EQ(got.size(), expected.size());
  // Index 0 is the program's own path, so got[i] belongs to args[i - 1].
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::u8string u = fs::path(args[i - 1]).u8string();
    EXPECT_EQ(got[i], std::string(u.begin(), u.end())) << i;
  }
}

TEST_F(Win32SystemTest, ExitStatusComesBackAndAMissingProgramIsAStartError) {
  int code = 0;
  echoed({L"x"}, 3, &code);
  EXPECT_EQ(code, 3);
  // A program that cannot be started must not look like one that ran and returned a status.
  EXPECT_THROW(sys->run_hidden({(dir / "missing.exe").native()}), ProcessStartError);
}

TEST_F(Win32SystemTest, ExecutableSearchUsesPathAndPathext) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::copy_file(echo(), dir / "b" / "Adobe DNG Converter.exe");
  // Folder "a" comes first in PATH and holds the same name with .txt, which is not in PATHEXT, so
  // the search must pass over it. The entry for "b" is in quotes, which the search has to remove.
  std::ofstream(dir / "a" / "Adobe DNG Converter.txt") << "x";
  const std::wstring path = (dir / "a").native() + L";\"" + (dir / "b").native() + L"\"";
  // 32768 characters hold the longest value Windows allows for a variable, 32767, and its null.
  wchar_t saved_path[32768], saved_ext[1024];
  GetEnvironmentVariableW(L"PATH", saved_path, 32768);
  GetEnvironmentVariableW(L"PATHEXT", saved_ext, 1024);
  SetEnvironmentVariableW(L"PATH", path.c_str());
  SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.BAT");

  // The extension is appended as PATHEXT spells it, hence .EXE although the file on disk ends in
  // .exe; path comparison heeds case. A name given with its extension keeps its own spelling.
  EXPECT_EQ(sys->find_executable("Adobe DNG Converter"), dir / "b" / "Adobe DNG Converter.EXE");
  EXPECT_EQ(sys->find_executable("Adobe DNG Converter.exe"),
            dir / "b" / "Adobe DNG Converter.exe");
  EXPECT_EQ(sys->find_executable("dcraw_emu"), std::nullopt);

  // The checks above are EXPECTs, so a failed one still reaches this restore.
  SetEnvironmentVariableW(L"PATH", saved_path);
  SetEnvironmentVariableW(L"PATHEXT", saved_ext);
}

TEST_F(Win32SystemTest, EnvironmentAndFolders) {
  // The value is set as UTF-16 and must come back as UTF-8, two bytes for each accented letter.
  SetEnvironmentVariableW(L"VIREOLA_TEST_VALUE", L"\u00e9t\u00e9");
  EXPECT_EQ(sys->env("VIREOLA_TEST_VALUE"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(sys->env("VIREOLA_NOT_SET"), std::nullopt);
  EXPECT_TRUE(fs::exists(echo()));
  EXPECT_EQ(sys->shared_temp_dir(), fs::path(L"C:\\Temp"));
  EXPECT_TRUE(sys->writable(L"C:\\"));
  EXPECT_TRUE(fs::is_directory(sys->system_temp_dir()));
}

}  // namespace
}  // namespace vireola::platform
