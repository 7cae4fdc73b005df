// The file header inspection on files of every layout the program may be handed, good and bad.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/header_fixtures.h"
#include "conversion/header_inspection.h"
#include "core/log_file.h"

namespace vireola::conversion {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string BY_IMAGE_READER = "Embedded profile not read by Pillow: ";
const std::string BY_TIFF_READER = "Embedded profile not read (check skipped): ";
const std::string PROFILE_NAME = "Embedded profile name not read (check skipped): ";

struct Case {
  std::string name;
  std::function<void(const fs::path&)> write;
  std::string mode;
  std::string icc;
  std::vector<std::string> records;  // the beginnings of the records, in order
};

void check(const std::vector<Case>& cases) {
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.file(c.name);
    c.write(file);
    const HeaderInfo info = inspect_file_header(file);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.icc_name, c.icc);
    ASSERT_EQ(info.records.size(), c.records.size()) << ::testing::PrintToString(info.records);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(info.records[i].rfind(c.records[i], 0), 0u) << info.records[i];
    }
  }
}

std::function<void(const fs::path&)> tiff(TiffFixture spec) {
  return [spec](const fs::path& f) { write_tiff(f, spec); };
}
std::function<void(const fs::path&)> png(PngFixture spec) {
  return [spec](const fs::path& f) { write_png(f, spec); };
}
std::function<void(const fs::path&)> jpeg(int components, std::optional<Bytes> icc = {}) {
  return [components, icc](const fs::path& f) { write_jpeg(f, components, icc); };
}
std::function<void(const fs::path&)> psd(PsdFixture spec, std::size_t keep = SIZE_MAX) {
  return [spec, keep](const fs::path& f) {
    Bytes b = psd_bytes(spec);
    if (keep < b.size()) b.resize(keep);
    write_bytes(f, b);
  };
}
std::function<void(const fs::path&)> bytes(Bytes b) {
  return [b](const fs::path& f) { write_bytes(f, b); };
}

const Bytes SCANNER = icc_profile(L"Scanner RGB");

TEST(HeaderInspection, TiffModesAsTheImagingLibraryNamesThem) {
  const Bytes trimmed = icc_profile(L"  Film scan v2 \n");
  check({
      {"rgb8_tagged.tif", tiff({.icc = SCANNER}), "RGB", "Scanner RGB", {}},
      {"rgb8_untagged.tif", tiff({}), "RGB", "", {}},
      {"rgb16_tagged.tif", tiff({.bits = 16, .icc = trimmed}), "RGB", "Film scan v2", {}},
      {"rgb16_big_endian.tif", tiff({.bits = 16, .big_endian = true}), "RGB", "", {}},
      {"rgb8_lzw.tif", tiff({.compression = 5 /* LZW */}), "RGB", "", {}},
      {"rgba8.tif", tiff({.samples = 4, .extra = {2}}), "RGBA", "", {}},
      {"rgba16_premultiplied.tif", tiff({.bits = 16, .samples = 4, .extra = {1}}), "RGBA", "", {}},
      {"rgb8_unspecified_extra.tif", tiff({.samples = 4, .extra = {0}}), "RGB", "", {}},
      {"grey8.tif", tiff({.photometric = 1, .samples = 1}), "L", "", {}},
      {"grey8_white_is_zero.tif", tiff({.photometric = 0, .samples = 1}), "L", "", {}},
      {"grey16.tif", tiff({.photometric = 1, .bits = 16, .samples = 1}), "I;16", "", {}},
      {"grey16_big_endian.tif",
       tiff({.photometric = 1, .bits = 16, .samples = 1, .big_endian = true}),
       "I;16B",
       "",
       {}},
      {"grey16_signed.tif",
       tiff({.photometric = 1, .bits = 16, .samples = 1, .format = 2}),
       "I",
       "",
       {}},
      {"grey32_int.tif",
       tiff({.photometric = 1, .bits = 32, .samples = 1, .format = 2}),
       "I",
       "",
       {}},
      {"grey32_float.tif",
       tiff({.photometric = 1, .bits = 32, .samples = 1, .format = 3}),
       "F",
       "",
       {}},
      {"grey_alpha.tif", tiff({.photometric = 1, .samples = 2, .extra = {2}}), "LA", "", {}},
      {"bilevel.tif", tiff({.photometric = 0, .bits = 1, .samples = 1}), "1", "", {}},
      {"palette.tif", tiff({.photometric = 3, .samples = 1}), "P", "", {}},
      {"palette_alpha.tif", tiff({.photometric = 3, .samples = 2, .extra = {2}}), "PA", "", {}},
      {"cmyk8.tif", tiff({.photometric = 5, .samples = 4}), "CMYK", "", {}},
      {"cmyk16.tif", tiff({.photometric = 5, .bits = 16, .samples = 4}), "CMYK", "", {}},
      {"lab8.tif", tiff({.photometric = 8}), "LAB", "", {}},
      {"ycbcr8.tif", tiff({.photometric = 6}), "RGB", "", {}},
  });
}

// Layouts the image reader refuses go to the plain TIFF reader, which knows only the
// photometric interpretation: RGB among them has no name there.
TEST(HeaderInspection, TiffLayoutsOnlyThePlainReaderOpens) {
  check({
      {"rgb32_float_tagged.tif",
       tiff({.bits = 32, .format = 3, .icc = SCANNER}),
       "",
       "Scanner RGB",
       {BY_IMAGE_READER}},
      {"lab16.tif", tiff({.photometric = 8, .bits = 16}), "LAB", "", {BY_IMAGE_READER}},
      {"icc_lab8.tif", tiff({.photometric = 9}), "LAB", "", {BY_IMAGE_READER}},
      {"cmyk32_float.tif",
       tiff({.photometric = 5, .bits = 32, .samples = 4, .format = 3}),
       "CMYK",
       "",
       {BY_IMAGE_READER}},
      {"grey64_float.tif",
       tiff({.photometric = 1, .bits = 64, .samples = 1, .format = 3}),
       "L",
       "",
       {BY_IMAGE_READER}},
      {"white_is_zero64.tif",
       tiff({.photometric = 0, .bits = 64, .samples = 1, .format = 3}),
       "L",
       "",
       {BY_IMAGE_READER}},
      // Without the tag the photometric interpretation reads as 0, WhiteIsZero.
      {"rgb8_no_photometric.tif",
       tiff({.photometric = vireola::testing::PHOTOMETRIC_OMITTED}),
       "L",
       "",
       {BY_IMAGE_READER}},
      {"grey12_big_endian.tif",
       tiff({.photometric = 1, .bits = 12, .samples = 1, .big_endian = true}),
       "L",
       "",
       {BY_IMAGE_READER}},
  });
}

TEST(HeaderInspection, PngAndJpeg) {
  Bytes large = icc_profile(L"Large profile", 150000);  // three APP2 chunks in a JPEG
  check({
      {"rgb.png", png({.icc = SCANNER}), "RGB", "Scanner RGB", {}},
      {"rgb16.png", png({.bits = 16}), "RGB", "", {}},
      {"rgba.png", png({.color_type = 6}), "RGBA", "", {}},
      {"grey.png", png({.color_type = 0}), "L", "", {}},
      {"grey16.png", png({.color_type = 0, .bits = 16}), "I;16", "", {}},
      {"bilevel.png", png({.color_type = 0, .bits = 1}), "1", "", {}},
      {"grey_alpha.png", png({.color_type = 4}), "LA", "", {}},
      {"grey_alpha16.png", png({.color_type = 4, .bits = 16}), "RGBA", "", {}},
      {"palette.png", png({.color_type = 3}), "P", "", {}},
      // A palette with transparency stays a palette image there.
      {"palette_alpha.png", png({.color_type = 3, .transparency = true}), "P", "", {}},
      {"grey.jpg", jpeg(1), "L", "", {}},
      {"rgb.jpg", jpeg(3), "RGB", "", {}},
      {"rgb_tagged.jpg", jpeg(3, SCANNER), "RGB", "Scanner RGB", {}},
      {"rgb_large_profile.jpg", jpeg(3, large), "RGB", "Large profile", {}},
      {"cmyk.jpg", jpeg(4), "CMYK", "", {}},
  });
}

TEST(HeaderInspection, PhotoshopDocuments) {
  Bytes odd_icc = icc_profile(L"Odd length");
  odd_icc.push_back(0);  // an odd resource length takes a padding byte
  check({
      // Documents the image reader opens: 8-bit and bitmap ones of format version 1.
      {"rgb8.psd", psd({.icc = SCANNER}), "RGB", "Scanner RGB", {}},
      {"rgb8_odd_profile.psd", psd({.icc = odd_icc}), "RGB", "Odd length", {}},
      {"rgba8_packbits.psd", psd({.channels = 4, .compression = 1}), "RGBA", "", {}},
      {"grey8.psd", psd({.mode = 1, .channels = 1}), "L", "", {}},
      {"duotone8.psd", psd({.mode = 8, .channels = 1}), "L", "", {}},
      {"bitmap.psd", psd({.mode = 0, .bits = 1, .channels = 1}), "1", "", {}},
      {"cmyk8.psd", psd({.mode = 4, .channels = 4}), "CMYK", "", {}},
      {"lab8.psd", psd({.mode = 9}), "LAB", "", {}},
      // The rest reach the header read, which names grey, indexed, CMYK and Lab only and never
      // takes a profile.
      {"rgb16.psd", psd({.bits = 16, .icc = SCANNER}), "", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"cmyk16.psd",
       psd({.mode = 4, .bits = 16, .channels = 4}),
       "CMYK",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"duotone16.psd",
       psd({.mode = 8, .bits = 16, .channels = 1}),
       "",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"grey16.psd",
       psd({.mode = 1, .bits = 16, .channels = 1}),
       "L",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"rgb8.psb", psd({.version = 2}), "", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"lab8.psb", psd({.version = 2, .mode = 9}), "LAB", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"indexed_header_only.psd",
       psd({.mode = 2, .channels = 1}, 26),
       "P",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"rgb_missing_channel.psd", psd({.channels = 2}), "", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"cmyk_short_row_table.psd",
       psd({.mode = 4, .channels = 4, .compression = 1, .truncate_row_table = true}),
       "CMYK",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      // A profile resource that claims 4 GB: read as far as the file goes, then the document
      // ends too early.
      {"cmyk_lying_profile.psd",
       psd({.mode = 4, .channels = 4, .icc = SCANNER, .icc_declared_length = 0xFFFFFFF0u}),
       "CMYK",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
  });
}

Bytes cut(const std::function<void(const fs::path&)>& write, std::size_t keep) {
  TempDir dir;
  write(dir.file("whole"));
  Bytes b = read_bytes(dir.file("whole"));
  b.resize(std::min(b.size(), keep));
  return b;
}

// An ICC tag whose count claims nearly 4 GB, stored past the end of a 90-byte file.
Bytes tiff_with_lying_profile_tag() {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const std::vector<std::array<std::uint32_t, 4>> entries = {
      {256, 4, 1, 2}, {257, 4, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1},
      {273, 4, 1, 8}, {277, 3, 1, 1}, {279, 4, 1, 4}, {34675, 7, 0xFFFFFF00u, 200}};
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    put(e[3], 4);
  }
  put(0, 4);
  return b;
}

TEST(HeaderInspection, BrokenAndForeignFiles) {
  const Bytes not_icc(300, 0x5A);
  check({
      {"not_an_image.txt",
       bytes({'h', 'e', 'l', 'l', 'o', '\n'}),
       "",
       "",
       {BY_IMAGE_READER + "cannot identify image file", BY_TIFF_READER}},
      {"empty.tif", bytes({}), "", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"three_bytes.psd", bytes({'8', 'B', 'P'}), "", "", {BY_IMAGE_READER, BY_TIFF_READER}},
      {"truncated.jpg",
       bytes(cut(jpeg(3, SCANNER), 300)),
       "",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"truncated.png",
       bytes(cut(png({.icc = SCANNER}), 40)),
       "",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"truncated.tif",
       bytes(cut(tiff({.icc = SCANNER}), 12)),
       "",
       "",
       {BY_IMAGE_READER, BY_TIFF_READER}},
      {"lying_profile_tag.tif", bytes(tiff_with_lying_profile_tag()), "L", "", {}},
      {"not_a_profile.tif", tiff({.icc = not_icc}), "RGB", "", {PROFILE_NAME}},
      {"not_a_profile_plain_reader.tif",
       tiff({.bits = 32, .format = 3, .icc = not_icc}),
       "",
       "",
       {BY_IMAGE_READER, PROFILE_NAME}},
  });

  TempDir dir;
  const HeaderInfo missing = inspect_file_header(dir.file("gone.tif"));
  EXPECT_EQ(missing.mode, "");
  ASSERT_EQ(missing.records.size(), 2u);
  EXPECT_EQ(missing.records[0].rfind(BY_IMAGE_READER + "[Errno 2] ", 0), 0u) << missing.records[0];
  const HeaderInfo folder = inspect_file_header(dir.file(""));
  EXPECT_EQ(folder.records.size(), 2u);
}

// A JPEG whose chunk count disagrees with the chunks present has no profile at all.
TEST(HeaderInspection, JpegProfileWithWrongChunkCount) {
  TempDir dir;
  const fs::path file = dir.file("wrong_count.jpg");
  write_jpeg(file, 3, SCANNER);
  Bytes b = read_bytes(file);
  const std::string tag("ICC_PROFILE\0", 12);
  const auto at = std::search(b.begin(), b.end(), tag.begin(), tag.end());
  ASSERT_NE(at, b.end());
  at[13] = 2;  // "chunk 1 of 2", but there is one
  write_bytes(file, b);
  const HeaderInfo info = inspect_file_header(file);
  EXPECT_EQ(info.mode, "RGB");
  EXPECT_EQ(info.icc_name, "");
  EXPECT_TRUE(info.records.empty());
}

TEST(HeaderInspection, ProfileDescriptions) {
  const struct {
    std::wstring description;
    std::string expected;
  } cases[] = {
      {L"Scanner RGB", "Scanner RGB"},
      {L"\tBlanks and a line break \r\n", "Blanks and a line break"},
      {L"Profil n\u00e9gatif \u2014 Kodak", "Profil n\xc3\xa9gatif \xe2\x80\x94 Kodak"},
      {L"\u3000wide space\u00a0", "wide space"},
      {L"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::profile_description(icc_profile(c.description)), c.expected);
  }
  EXPECT_THROW(detail::profile_description(Bytes(10, 0)), std::runtime_error);
  EXPECT_THROW(detail::profile_description({}), std::runtime_error);
}

// The records are the log file's information records, in the order written.
TEST(HeaderInspection, RecordsGoToTheLogFile) {
  TempDir dir;
  const fs::path log = dir.file("log.txt");
  logfile::configure(log);
  write_bytes(dir.file("x.txt"), {'x'});
  const HeaderInfo info = inspect_file_header(dir.file("x.txt"));
  logfile::close();
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(info.records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string tail = " - INFO - " + info.records[i];
    ASSERT_GE(lines[i].size(), tail.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
  }
}

std::string run_tool(const fs::path& file) {
  const std::string command = "'" VIREOLA_HEADER_TOOL "' '" + file.string() + "'";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  return out + "status=" + std::to_string(WEXITSTATUS(status));
}

TEST(HeaderTool, PrintsOneJsonObject) {
  TempDir dir;
  write_tiff(dir.file("scan.tif"), {.icc = icc_profile(L"Say \"cheese\"\\")});
  EXPECT_EQ(run_tool(dir.file("scan.tif")),
            "{\"mode\": \"RGB\", \"icc\": \"Say \\\"cheese\\\"\\\\\", \"records\": []}\nstatus=0");

  write_bytes(dir.file("notes.txt"), {'h', 'i'});
  const std::string path = dir.file("notes.txt").string();
  const std::string out = run_tool(dir.file("notes.txt"));
  EXPECT_EQ(out.rfind("{\"mode\": \"\", \"icc\": \"\", \"records\": [\"" + BY_IMAGE_READER +
                          "cannot identify image file '" + path + "'\", \"" + BY_TIFF_READER,
                      0),
            0u)
      << out;
  EXPECT_EQ(out.substr(out.size() - 12), "\"]}\nstatus=0") << out;
}

}  // namespace
}  // namespace vireola::conversion
