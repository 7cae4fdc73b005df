// Folder: only a real folder opens, and only plain files in it are removed; nothing behind a
// link or reparse point is ever listed or touched. Built for Linux and, under Wine, for Windows.

#ifdef _WIN32
#include <windows.h>
#endif

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/folder.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

#ifdef _WIN32
// Wine (8.0) creates no Windows links; there a Unix symbolic link made by /bin/ln stands in,
// and Wine shows one to a folder as a reparse point.
using WineUnixName = char*(CDECL*)(const wchar_t*);
WineUnixName wine_unix_name() {
  return reinterpret_cast<WineUnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Starts a Unix program through Wine. Wine reports neither its end nor its exit status
// reliably, so callers wait for its effect.
void run_unix(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring cmd = program;
  for (const std::string& a : args) cmd += L" \"" + fs::path(a).wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring exe = L"Z:" + program;
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return;
  }
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

bool exists_within_seconds(const fs::path& p, bool wanted) {
  for (int i = 0; i < 500; ++i) {
    if ((GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) == wanted) return true;
    Sleep(10);
  }
  return false;
}

std::string unix_name(WineUnixName to_unix, const fs::path& p) {
  char* name = to_unix(p.c_str());
  std::string out = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

bool make_link(const fs::path& link, const fs::path& target, bool folder) {
  if (auto to_unix = wine_unix_name()) {
    run_unix(L"/bin/ln", {"-s", unix_name(to_unix, target), unix_name(to_unix, link)});
    return exists_within_seconds(link, true);
  }
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
         GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void remove_link(const fs::path& link) {
  if (auto to_unix = wine_unix_name()) {
    run_unix(L"/bin/rm", {"-f", unix_name(to_unix, link)});
    exists_within_seconds(link, false);
  } else if (!RemoveDirectoryW(link.c_str())) {
    DeleteFileW(link.c_str());
  }
}
#else
bool make_link(const fs::path& link, const fs::path& target, bool folder) {
  std::error_code ec;
  if (folder) {
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  return !ec;
}

void remove_link(const fs::path& link) {
  std::error_code ec;
  fs::remove(link, ec);
}
#endif

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("vireola-folder-" + std::to_string(rd()));
    photos = dir / "photos";
    temp = dir / "Vireola_temp";
    touch(photos / "holiday.cr2");
    touch(photos / "selection_temp.tif");
    fs::create_directories(temp);
  }
  void TearDown() override {
    // The links first: a clean-up that went through one would reach the photographs.
    for (const fs::path& l : links) remove_link(l);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "x";
  }
  bool link(const fs::path& at, const fs::path& target, bool folder) {
    if (!make_link(at, target, folder)) return false;
    links.push_back(at);
    return true;
  }
  std::vector<std::string> photo_names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(photos))
      out.push_back(e.path().filename().string());
    return out;
  }

  fs::path dir, photos, temp;
  std::vector<fs::path> links;
};

std::errc open_error(const std::function<void()>& open) {
  try {
    open();
  } catch (const fs::filesystem_error& e) {
    return static_cast<std::errc>(e.code().default_error_condition().value());
  }
  return std::errc{};
}

TEST_F(FolderTest, OnlyARealFolderOpens) {
  touch(temp / "a_file");
  fs::create_directories(temp / "raw");
  if (!link(temp / "linked", photos, true)) GTEST_SKIP() << "no links can be made here";
  const Folder t(temp);
  struct Case {
    const char* name;
    std::errc whole_path;  // opened by its path
    std::errc in_parent;   // opened as an entry of Vireola_temp
  } cases[] = {
      {"raw", std::errc{}, std::errc{}},
      {"linked", std::errc::too_many_symbolic_link_levels,
       std::errc::too_many_symbolic_link_levels},
      {"a_file", std::errc::not_a_directory, std::errc::not_a_directory},
      {"missing", std::errc::no_such_file_or_directory, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_error([&] { Folder f(temp / c.name); }), c.whole_path) << c.name;
    EXPECT_EQ(open_error([&] { Folder f(t, c.name); }), c.in_parent) << c.name;
  }
  EXPECT_EQ(Folder(t, "raw").path(), temp / "raw");
}

TEST_F(FolderTest, RemovesPlainFilesAndNothingBehindALink) {
  touch(temp / "selection_temp.tif");
  fs::create_directories(temp / "inner");
  touch(temp / "inner" / "kept.dng");
  if (!link(temp / "raw", photos, true) ||
      !link(temp / "selection_temp_2.tif", photos / "holiday.cr2", false)) {
    GTEST_SKIP() << "no links can be made here";
  }

  const Folder t(temp);
  const auto names = t.names();
  std::vector<std::string> listed;
  for (const auto& n : names) listed.push_back(n.string());
  EXPECT_THAT(listed,
              UnorderedElementsAre("selection_temp.tif", "inner", "raw", "selection_temp_2.tif"));
  std::vector<std::string> removed;
  for (const auto& n : names) {
    std::error_code ec;
    if (t.remove_file(n, ec)) removed.push_back(n.string());
    EXPECT_FALSE(ec) << n << ": " << ec.message();
  }
  // The file link itself may go (Wine cannot tell it from a file): its target never does.
  removed.erase(std::remove(removed.begin(), removed.end(), "selection_temp_2.tif"), removed.end());
  EXPECT_THAT(removed, UnorderedElementsAre("selection_temp.tif"));
  EXPECT_TRUE(fs::exists(temp / "inner" / "kept.dng"));
  EXPECT_THAT(photo_names(), UnorderedElementsAre("holiday.cr2", "selection_temp.tif"));

  std::error_code ec;
  EXPECT_FALSE(t.remove_file("selection_temp.tif", ec));  // already gone: no error
  EXPECT_FALSE(ec);
}

#ifdef _WIN32
TEST_F(FolderTest, FileInUseStaysWithAnError) {
  touch(temp / "selection_temp.tif");
  HANDLE h = CreateFileW((temp / "selection_temp.tif").c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::error_code ec;
  EXPECT_FALSE(Folder(temp).remove_file("selection_temp.tif", ec));
  EXPECT_TRUE(ec);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(temp / "selection_temp.tif"));
}
#endif

}  // namespace
}  // namespace vireola::platform
