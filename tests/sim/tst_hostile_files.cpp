// Tiny files that declare huge images: each is refused with a clear reason before its pixels
// are allocated, and an image that passes every check but does not fit in memory is refused as
// such instead of ending the process. The whole test runs under a memory limit (its own
// process), so a regression fails at once instead of exhausting the machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "sim/editor.h"
#include "sim/sim_application.h"

namespace vireola::sim {
namespace {

// Memory the test may take beyond what it has at start (the editor, Qt and the script engine
// need far less; every hostile file asks for several times more).
constexpr std::uint64_t HEADROOM = 1ull << 30;

void limit_memory() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::uint64_t kb = 0;
  while (status >> key) {
    if (key == "VmData:" && status >> kb) break;
    status.ignore(1 << 20, '\n');
  }
  ASSERT_GT(kb, 0u);
  rlimit lim{kb * 1024 + HEADROOM, kb * 1024 + HEADROOM};
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &lim), 0);
}

// A little-endian TIFF made of exactly the tags given: the image data (`data`) follows the
// IFD, and tag values that do not fit in an entry go after it.
struct Tag {
  std::uint16_t tag;
  std::vector<std::uint32_t> values;  // SHORT when every value fits in 16 bits, else LONG
};

void put16(std::string& s, std::uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string tiny_tiff(std::vector<Tag> tags, const std::string& data) {
  // Strip or tile offsets and byte counts point at `data`.
  const std::uint32_t ifd_size = 2 + 12 * std::uint32_t(tags.size()) + 4;
  const std::uint32_t data_at = 8 + ifd_size;
  for (Tag& t : tags) {
    if (t.tag == TIFFTAG_STRIPOFFSETS || t.tag == TIFFTAG_TILEOFFSETS) t.values = {data_at};
    if (t.tag == TIFFTAG_STRIPBYTECOUNTS || t.tag == TIFFTAG_TILEBYTECOUNTS) {
      t.values = {std::uint32_t(data.size())};
    }
  }
  std::string out = "II";
  put16(out, 42);
  put32(out, 8);
  std::string extra;
  std::uint32_t extra_at = data_at + std::uint32_t(data.size());
  put16(out, std::uint32_t(tags.size()));
  for (const Tag& t : tags) {
    bool wide = t.tag == TIFFTAG_STRIPOFFSETS || t.tag == TIFFTAG_TILEOFFSETS ||
                t.tag == TIFFTAG_STRIPBYTECOUNTS || t.tag == TIFFTAG_TILEBYTECOUNTS;
    for (auto v : t.values) wide = wide || v > 0xFFFF;
    put16(out, t.tag);
    put16(out, wide ? 4 : 3);
    put32(out, std::uint32_t(t.values.size()));
    std::string value;
    for (auto v : t.values) wide ? put32(value, v) : put16(value, v);
    if (value.size() <= 4) {
      value.resize(4, '\0');
      out += value;
    } else {
      put32(out, extra_at + std::uint32_t(extra.size()));
      extra += value;
    }
  }
  put32(out, 0);
  return out + data + extra;
}

std::vector<Tag> rgb_tags(std::uint32_t w, std::uint32_t h, std::uint32_t compression) {
  return {{TIFFTAG_IMAGEWIDTH, {w}},
          {TIFFTAG_IMAGELENGTH, {h}},
          {TIFFTAG_BITSPERSAMPLE, {8, 8, 8}},
          {TIFFTAG_COMPRESSION, {compression}},
          {TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_RGB}},
          {TIFFTAG_STRIPOFFSETS, {}},
          {TIFFTAG_SAMPLESPERPIXEL, {3}},
          {TIFFTAG_ROWSPERSTRIP, {h}},
          {TIFFTAG_STRIPBYTECOUNTS, {}}};
}

std::vector<Tag> tiled_tags(std::uint32_t w, std::uint32_t h, std::uint32_t tile) {
  return {{TIFFTAG_IMAGEWIDTH, {w}},
          {TIFFTAG_IMAGELENGTH, {h}},
          {TIFFTAG_BITSPERSAMPLE, {8, 8, 8}},
          {TIFFTAG_COMPRESSION, {COMPRESSION_ADOBE_DEFLATE}},
          {TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_RGB}},
          {TIFFTAG_SAMPLESPERPIXEL, {3}},
          {TIFFTAG_TILEWIDTH, {tile}},
          {TIFFTAG_TILELENGTH, {tile}},
          {TIFFTAG_TILEOFFSETS, {}},
          {TIFFTAG_TILEBYTECOUNTS, {}}};
}

enum class JpegCoding { Baseline, Progressive, Arithmetic };

// A real 16 x 16 JPEG whose frame header then claims another size.
std::string lying_jpeg(std::uint16_t w, std::uint16_t h, JpegCoding coding) {
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (coding == JpegCoding::Progressive) jpeg_simple_progression(&c);
  c.arith_code = coding == JpegCoding::Arithmetic;
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(16 * 3, 128);
  for (int y = 0; y < 16; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    const auto m = static_cast<unsigned char>(out[i + 1]);
    if (static_cast<unsigned char>(out[i]) == 0xFF && (m == 0xC0 || m == 0xC2 || m == 0xC9)) {
      out[i + 5] = char(h >> 8);
      out[i + 6] = char(h & 0xFF);
      out[i + 7] = char(w >> 8);
      out[i + 8] = char(w & 0xFF);
      break;
    }
  }
  return out;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A real PNG whose header then claims another size (with its checksum mended).
std::string lying_png(const std::filesystem::path& scratch, std::uint32_t w, std::uint32_t h) {
  QImage img(8, 8, QImage::Format_RGB888);
  img.fill(Qt::gray);
  img.save(QString::fromStdString(scratch.string()));
  std::ifstream in(scratch, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be = [](std::uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF),
                       char(v & 0xFF)};
  };
  png.replace(16, 8, be(w) + be(h));
  png.replace(29, 4, be(crc32(png.substr(12, 17))));
  return png;
}

class SimHostileFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { limit_memory(); }
  void SetUp() override { Editor::instance().restart(); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto file = std::filesystem::path(dir.path().toStdString()) / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  QTemporaryDir dir;
};

TEST_F(SimHostileFiles, DeclaredSizesAreCheckedBeforeAllocating) {
  const std::string scratch = (std::filesystem::path(dir.path().toStdString()) / "s.png").string();
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      // One tile the size of a 6 GB image over a 20000 x 20000 picture.
      {"tile.tif", tiny_tiff(tiled_tags(20000, 20000, 32768), std::string(16, 'x')),
       "the TIFF tiles are not valid"},
      // Deflate cannot make 1.2 GB from 16 bytes.
      {"deflate.tif",
       tiny_tiff(rgb_tags(20000, 20000, COMPRESSION_ADOBE_DEFLATE), "0123456789abcdef"),
       "the TIFF data is damaged"},
      {"tiles.tif", tiny_tiff(tiled_tags(20000, 20000, 256), std::string(16, 'x')),
       "the TIFF data is damaged"},
      {"huge.tif", tiny_tiff(rgb_tags(40000, 40000, COMPRESSION_ADOBE_DEFLATE), "0123456789abcdef"),
       "the image is too large"},
      {"huge.jpg", lying_jpeg(65500, 30000, JpegCoding::Baseline), "the image is too large"},
      // A baseline JPEG is read row by row: it fails where its data ends.
      {"short.jpg", lying_jpeg(16000, 16000, JpegCoding::Baseline), "the JPEG data is damaged"},
      // A progressive one would need its whole-image buffer first.
      {"progressive.jpg", lying_jpeg(16000, 16000, JpegCoding::Progressive),
       "the JPEG data is damaged"},
      // Arithmetic decoding goes on with made-up data where its data ends, without a warning:
      // 200 bytes would make 256 million grey pixels. Such files are refused whatever their size.
      {"arithmetic.jpg", lying_jpeg(16000, 16000, JpegCoding::Arithmetic),
       "the JPEG is arithmetic-coded, which is not supported"},
      {"arithmetic16.jpg", lying_jpeg(16, 16, JpegCoding::Arithmetic),
       "the JPEG is arithmetic-coded, which is not supported"},
      {"short.png", lying_png(scratch, 30000, 30000), "the PNG data is damaged"},
      {"huge.png", lying_png(scratch, 50000, 50000), "the image is too large"},
  };
  auto app = make_application();
  for (const auto& c : cases) {
    auto file = write(c.name, c.bytes);
    try {
      app->open(file);
      ADD_FAILURE() << c.name << " opened";
    } catch (const photoshop::ComError& e) {
      EXPECT_EQ(e.hresult(), photoshop::HRESULT_DISP_E_EXCEPTION) << c.name;
      EXPECT_NE(e.description().find(std::string("Could not open \"") + c.name + "\" because " +
                                     c.reason),
                std::string::npos)
          << e.description();
    }
  }
  EXPECT_TRUE(Editor::instance().documents().empty());
}

TEST_F(SimHostileFiles, AnImageBeyondTheMemoryLeftIsRefusedAsSuch) {
  // 20000 x 20000 8-bit RGB from 700 KB of Deflate data is possible, but its 2.4 GB of pixels
  // are not there under the limit.
  auto file = write("big.tif", tiny_tiff(rgb_tags(20000, 20000, COMPRESSION_ADOBE_DEFLATE),
                                         std::string(700 * 1024, '\0')));
  auto app = make_application();
  try {
    app->open(file);
    ADD_FAILURE() << "opened";
  } catch (const photoshop::ComError& e) {
    EXPECT_NE(e.description().find("because there is not enough memory (RAM)"), std::string::npos)
        << e.description();
  }
  // The editor carries on.
  EXPECT_EQ(app->do_javascript("app.documents.length").text(), "0");
}

}  // namespace
}  // namespace vireola::sim

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
