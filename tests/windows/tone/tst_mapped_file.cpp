// The Windows file mapping of the tone module, run under Wine: what it maps is the file's bytes,
// the view cannot be written, failures are std::system_error with the system's code, and once
// the last owner has gone the view is unmapped and no handle is left on the file (it can be
// opened exclusively and deleted).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "tone/mapped_file.h"

namespace vireola::tone::detail {
namespace {

namespace fs = std::filesystem;

class Win32MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vireola-map-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  // A handle opened with no sharing at all, or INVALID_HANDLE_VALUE while anyone holds the file.
  static HANDLE open_exclusive(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static MEMORY_BASIC_INFORMATION query(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
    return info;
  }

  fs::path dir;
};

// More than one page, with every byte value and NULs, so a view cut short or read as text shows.
std::string sample_content() {
  std::string s;
  for (int i = 0; i < 3 * 4096 + 17; ++i) s.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  return s;
}

TEST_F(Win32MappedFile, ViewHoldsTheFileBytesAndIsReadOnly) {
  const std::string content = sample_content();
  const fs::path file = write("samples.bin", content);
  auto map = MappedFile::open(file);
  const auto bytes = map->bytes();
  ASSERT_EQ(bytes.size(), content.size());
  EXPECT_EQ(std::memcmp(bytes.data(), content.data(), content.size()), 0);

  for (const std::byte* at : {bytes.data(), bytes.data() + bytes.size() - 1}) {
    const MEMORY_BASIC_INFORMATION info = query(at);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
  }
}

TEST_F(Win32MappedFile, LastOwnerUnmapsAndLeavesTheFileFree) {
  const fs::path file = write("held.bin", sample_content());
  auto map = MappedFile::open(file);
  const std::byte* view = map->bytes().data();
  auto copy = map;  // shared: only the last owner unmaps
  map.reset();
  EXPECT_EQ(query(view).Type, static_cast<DWORD>(MEM_MAPPED));
  EXPECT_EQ(std::to_integer<int>(copy->bytes()[1]), 7);

  copy.reset();
  EXPECT_EQ(query(view).State, static_cast<DWORD>(MEM_FREE));
  HANDLE exclusive = open_exclusive(file);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  CloseHandle(exclusive);
  EXPECT_TRUE(DeleteFileW(file.c_str())) << "error " << GetLastError();
  EXPECT_FALSE(fs::exists(file));
}

// Where POSIX systems need a guard against a file shrinking under its map, Windows refuses to
// shorten a mapped file at all: the map never loses a page.
TEST_F(Win32MappedFile, MappedFileCannotBeShortened) {
  const std::string content = sample_content();
  const fs::path file = write("zone.bin", content);
  auto map = MappedFile::open(file);
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  LARGE_INTEGER at{};
  at.QuadPart = 100;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
  CloseHandle(h);
  EXPECT_EQ(fs::file_size(file), content.size());
  EXPECT_EQ(std::to_integer<int>(map->bytes()[content.size() - 1]),
            static_cast<unsigned char>(content.back()));
  EXPECT_FALSE(map->damaged());
}

TEST_F(Win32MappedFile, FailuresAreSystemErrorsWithTheSystemCode) {
  struct Case {
    const char* what;
    fs::path file;
    std::error_code code;
  } cases[] = {
      {"missing file", dir / "missing.bin",
       std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())},
      {"missing folder", dir / "no folder" / "x.bin",
       std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())},
      {"empty file", write("empty.bin", ""), std::make_error_code(std::errc::invalid_argument)},
  };
  for (const auto& c : cases) {
    try {
      MappedFile::open(c.file);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
    }
  }
  // A failed open holds nothing: the empty file can be taken exclusively and removed.
  HANDLE exclusive = open_exclusive(dir / "empty.bin");
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  CloseHandle(exclusive);
  EXPECT_TRUE(DeleteFileW((dir / "empty.bin").c_str()));
}

}  // namespace
}  // namespace vireola::tone::detail
