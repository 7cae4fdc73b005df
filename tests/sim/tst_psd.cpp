// Photoshop documents written by the simulated editor, read back by a reader of the format's
// own (psd_reader.h) that shares no code with the writer.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

#include "sim/io/psd_writer.h"
#include "sim/psd_reader.h"

namespace vireola::sim {
namespace {

using testing::read_psd;
using testing::ReadPsd;

PsdImage picture(int w, int h, int bits, int channels) {
  PsdImage img;
  img.width = w;
  img.height = h;
  img.bits = bits;
  img.channels = channels;
  img.resolution = 300.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int v8 = (x * 40 + y * 7 + c * 90) % 256;
        img.samples.push_back(std::uint16_t(bits == 8 ? v8 * 257 : v8 * 251 + c));
      }
    }
  }
  return img;
}

struct PsdCase {
  const char* what;
  int bits;
  int channels;
  std::size_t icc_size;  // 0: none
  bool large;
};

TEST(Psd, WrittenDocumentReadsBackWithItsHeaderResourcesAndPixels) {
  QTemporaryDir dir;
  const std::vector<PsdCase> cases = {
      {"16-bit RGB", 16, 3, 0, false},
      {"8-bit RGB with a profile", 8, 3, 131, false},  // odd: the block is padded
      {"8-bit greyscale", 8, 1, 0, false},
      {"16-bit RGB PSB with a profile", 16, 3, 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PsdImage img = picture(7, 5, c.bits, c.channels);
    for (std::size_t i = 0; i < c.icc_size; ++i) img.icc_profile.push_back(std::uint8_t(i * 3));
    const auto file = std::filesystem::path(dir.path().toStdString()) / "out.psd";
    write_psd(file, img, c.large);

    const ReadPsd r = read_psd(file);
    EXPECT_EQ(r.version, c.large ? 2 : 1);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 5);
    EXPECT_EQ(r.depth, c.bits);
    EXPECT_EQ(r.mode, c.channels == 3 ? 3 : 1);
    EXPECT_EQ(r.size, psd_file_size(img, c.large));
    // 300 ppi in 16.16 fixed point, pixels per inch, inches.
    const std::vector<std::uint8_t> res = {0x01, 0x2C, 0, 0, 0, 1, 0, 1,
                                           0x01, 0x2C, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(r.resources.at(1005), res);
    EXPECT_EQ(r.resources.count(1039), c.icc_size ? 1u : 0u);
    if (c.icc_size) EXPECT_EQ(r.resources.at(1039), img.icc_profile);
    ASSERT_EQ(r.planes.size(), std::size_t(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int i = 0; i < 35; ++i) {
        const std::uint16_t v = img.samples[std::size_t(i * c.channels + ch)];
        ASSERT_EQ(r.planes[std::size_t(ch)][std::size_t(i)], c.bits == 8 ? v / 257 : v)
            << "channel " << ch << " pixel " << i;
      }
    }
  }
}

TEST(Psd, DocumentsTheFormatCannotHoldAreRefusedAndLeaveTheOldFile) {
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "kept.psd";
  std::ofstream(file) << "the user's earlier file";

  PsdImage wide = picture(1, 1, 8, 3);
  wide.width = 30001;
  wide.samples.assign(30001 * 3, 0);
  EXPECT_THROW(write_psd(file, wide), std::invalid_argument);
  EXPECT_NO_THROW(write_psd(std::filesystem::path(dir.path().toStdString()) / "wide.psb", wide,
                            true));  // the large document format takes it

  PsdImage big;  // 30000 x 30000 x 3 x 2 bytes: over 2 GB, refused before any pixel is read
  big.width = big.height = 30000;
  big.bits = 16;
  EXPECT_THROW(write_psd(file, big), std::invalid_argument);

  PsdImage deep = picture(2, 2, 16, 3);
  deep.bits = 32;
  EXPECT_THROW(write_psd(file, deep), std::invalid_argument);

  EXPECT_THROW(write_psd(std::filesystem::path(dir.path().toStdString()) / "no" / "x.psd",
                         picture(2, 2, 8, 3)),
               std::runtime_error);

  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "the user's earlier file");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

}  // namespace
}  // namespace vireola::sim
