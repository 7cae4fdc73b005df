// Band heights and the TIFF reader: mapped, decoded and widened layouts, and bad files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tone/local_contrast.h"
#include "tone/mapped_file.h"
#include "tone/neutral_midtones.h"
#include "tone/tiff_fixtures.h"
#include "tone/tiff_reader.h"

namespace vireola::tone {
namespace {

using testing::RawEntry;
using testing::TempDir;
using testing::TiffSpec;
using testing::write_tiff;

template <class T>
std::vector<T> ramp(std::size_t n, std::uint64_t mul, std::uint64_t mod) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<T>((i * mul + 7) % mod);
  return v;
}

template <class T>
std::vector<T> samples_of(const Image& img) {
  const auto v = img.view<T>();
  return std::vector<T>(v.data, v.data + img.sample_count());
}

#if defined(__linux__)
// Whether any mapping of `path` is in this process, and with which permissions.
std::string mapping_perms(const std::filesystem::path& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string name = std::filesystem::canonical(path).string();
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return line.substr(line.find(' ') + 1, 4);
    }
  }
  return "";
}
#endif

TEST(BandRows, Table) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 500},    {1, 500},    {1500, 500},  {3495, 500}, {3496, 499},
      {4000, 436}, {6000, 291}, {10000, 174}, {50000, 34}, {100000, 20}};
  for (auto [width, rows] : cases) EXPECT_EQ(_band_rows(width), rows) << width;
  EXPECT_EQ(_band_rows(1000, 2), 500u);
  EXPECT_EQ(_band_rows(10000, 4), 500u);
  EXPECT_EQ(_band_rows(10000, 40), 52u);
  EXPECT_EQ(_band_rows(static_cast<std::size_t>(-1), 12), 20u);  // product does not fit
}

TEST(BandRows, BandsCoverRowsOnce) {
  using Bands = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(detail::bands(1200, _band_rows(5000)),
            (Bands{{0, 349}, {349, 698}, {698, 1047}, {1047, 1200}}));
  EXPECT_EQ(detail::bands(0, 20), Bands{});
  EXPECT_EQ(detail::bands(20, 20), (Bands{{0, 20}}));
}

TEST(TiffReader, Contiguous16BitIsMappedReadOnly) {
  TempDir dir;
  const auto path = dir.file("zone.tif");
  const TiffSpec spec{.width = 37, .height = 23, .rows_per_strip = 5};
  const auto data = ramp<std::uint16_t>(37 * 23 * 3, 977, 65536);
  write_tiff(path, spec, data);

  Image img = _read_tiff_16bit(path);
  EXPECT_TRUE(img.is_memory_mapped());
  EXPECT_EQ(img.sample_type(), SampleType::uint16);
  EXPECT_EQ(img.shape(), (std::vector<std::size_t>{23, 37, 3}));
  EXPECT_EQ(img.shape_text(), "(23, 37, 3)");
  EXPECT_EQ(samples_of<std::uint16_t>(img), data);
  EXPECT_THROW(img.mutable_data(), std::logic_error);
  static_assert(std::is_const_v<std::remove_pointer_t<decltype(img.view16().data)>>);
#if defined(__linux__)
  EXPECT_EQ(mapping_perms(path).substr(0, 2), "r-");
#endif

  // Copies share the map; the last one releases it, and then the file can go.
  Image copy = img;
  img.reset();
#if defined(__linux__)
  EXPECT_NE(mapping_perms(path), "");
#endif
  copy.reset();
#if defined(__linux__)
  EXPECT_EQ(mapping_perms(path), "");
#endif
  EXPECT_TRUE(std::filesystem::remove(path));
}

// A death test's statement runs again in a new process, which makes its own scratch folder and
// dies before it could remove it.
void remove_before_dying(const TempDir& dir) { std::filesystem::remove_all(dir.path()); }

TEST(TiffReaderDeathTest, WriteIntoMapFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto path = dir.file("zone.tif");
  write_tiff(path, TiffSpec{.width = 64, .height = 64}, std::vector<std::uint16_t>(64 * 64 * 3, 9));
  const Image img = _read_tiff_16bit(path);
  ASSERT_TRUE(img.is_memory_mapped());
  EXPECT_DEATH(
      {
        remove_before_dying(dir);  // the map stays
        auto* p = const_cast<std::uint16_t*>(img.view16().data);
        p[100] = 1;
      },
      "");
}

// Layouts that cannot be viewed in place decode to the same samples.
TEST(TiffReader, DecodedLayoutsGiveTheSameSamples) {
  struct Case {
    const char* name;
    TiffSpec spec;
  };
  const std::vector<Case> cases = {
      {"lzw strips", {.width = 45, .height = 31, .compression = 5, .rows_per_strip = 4}},
      {"deflate single strip", {.width = 45, .height = 31, .compression = 8}},
      {"packbits", {.width = 45, .height = 31, .compression = 32773, .rows_per_strip = 7}},
      {"tiled", {.width = 45, .height = 31, .tile = 16}},
      {"tiled lzw", {.width = 45, .height = 31, .compression = 5, .tile = 16}},
      {"separate planes",
       {.width = 45, .height = 31, .rows_per_strip = 8, .separate_planes = true}},
      {"big-endian", {.width = 45, .height = 31, .rows_per_strip = 8, .big_endian = true}},
  };
  TempDir dir;
  const auto data = ramp<std::uint16_t>(45 * 31 * 3, 7919, 65536);
  for (const auto& c : cases) {
    const auto path = dir.file("f.tif");
    write_tiff(path, c.spec, data);
    const Image img = _read_tiff_16bit(path);
    EXPECT_FALSE(img.is_memory_mapped()) << c.name;
    EXPECT_EQ(img.sample_type(), SampleType::uint16) << c.name;
    EXPECT_EQ(img.shape(), (std::vector<std::size_t>{31, 45, 3})) << c.name;
    EXPECT_EQ(samples_of<std::uint16_t>(img), data) << c.name;
  }
}

TEST(TiffReader, EightBitIsWidenedAcrossBands) {
  TempDir dir;
  // 5000 columns: bands of 349 rows, so 1200 rows take four bands.
  const TiffSpec spec{.width = 5000, .height = 1200, .bits = 8, .rows_per_strip = 64};
  const auto data = ramp<std::uint8_t>(5000u * 1200u * 3u, 31, 256);
  const auto path = dir.file("eight.tif");
  write_tiff(path, spec, data);
  const Image img = _read_tiff_16bit(path);
  EXPECT_FALSE(img.is_memory_mapped());
  EXPECT_EQ(img.sample_type(), SampleType::uint16);
  EXPECT_EQ(img.shape(), (std::vector<std::size_t>{1200, 5000, 3}));
  const auto v = img.view16();
  bool all_equal = true;
  for (std::size_t i = 0; i < data.size(); ++i) all_equal &= v.data[i] == data[i] * 257u;
  EXPECT_TRUE(all_equal);
  EXPECT_EQ(v.row(1199)[3 * 4999 + 2], data.back() * 257u);

  // Compressed and tiled 8-bit files are widened the same way while decoding.
  const auto small = ramp<std::uint8_t>(40 * 20 * 3, 13, 256);
  for (const TiffSpec& s :
       {TiffSpec{.width = 40, .height = 20, .bits = 8, .compression = 8},
        TiffSpec{.width = 40, .height = 20, .bits = 8, .tile = 16},
        TiffSpec{.width = 40, .height = 20, .bits = 8, .separate_planes = true}}) {
    write_tiff(path, s, small);
    const Image w = _read_tiff_16bit(path);
    ASSERT_EQ(w.sample_type(), SampleType::uint16);
    std::vector<std::uint16_t> want(small.begin(), small.end());
    for (auto& x : want) x = static_cast<std::uint16_t>(x * 257u);
    EXPECT_EQ(samples_of<std::uint16_t>(w), want);
  }
  // The extreme levels.
  write_tiff(path, TiffSpec{.width = 3, .height = 1, .channels = 1, .bits = 8},
             std::vector<std::uint8_t>{0, 128, 255});
  EXPECT_EQ(samples_of<std::uint16_t>(_read_tiff_16bit(path)),
            (std::vector<std::uint16_t>{0, 32896, 65535}));
}

TEST(TiffReader, WideningNoRowsGivesEmptyArray) {
  std::uint16_t out = 0;
  detail::widen_8_to_16(ImageSpan<std::uint8_t>{nullptr, 0, 5000, 3, 0}, &out);
  EXPECT_EQ(out, 0);
  const Image empty = Image::allocate(SampleType::uint16, 0, 5000, 3, 3);
  EXPECT_EQ(empty.shape(), (std::vector<std::size_t>{0, 5000, 3}));
  EXPECT_EQ(empty.sample_count(), 0u);
}

TEST(TiffReader, OtherSampleTypesComeBackUnchanged) {
  TempDir dir;
  const auto path = dir.file("f.tif");
  std::vector<float> f(20 * 10 * 3);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(i) * 0.37f - 11.0f;
  for (const std::uint16_t compression : {1, 8}) {
    write_tiff(
        path,
        TiffSpec{.width = 20, .height = 10, .bits = 32, .format = 3, .compression = compression},
        f);
    const Image img = _read_tiff_16bit(path);
    EXPECT_EQ(img.sample_type(), SampleType::float32);
    EXPECT_EQ(img.is_memory_mapped(), compression == 1);
    EXPECT_EQ(samples_of<float>(img), f);
    EXPECT_THROW(img.view16(), std::invalid_argument);
  }
  const auto i32 = ramp<std::int32_t>(20 * 10 * 4, 100003, 1u << 31);
  write_tiff(path, TiffSpec{.width = 20, .height = 10, .channels = 4, .bits = 32, .format = 2},
             i32);
  const Image img = _read_tiff_16bit(path);
  EXPECT_EQ(img.sample_type(), SampleType::int32);
  EXPECT_EQ(img.shape(), (std::vector<std::size_t>{10, 20, 4}));
  EXPECT_EQ(samples_of<std::int32_t>(img), i32);

  // One channel gives a two-dimensional array.
  write_tiff(path, TiffSpec{.width = 20, .height = 10, .channels = 1},
             ramp<std::uint16_t>(200, 3, 65536));
  const Image grey = _read_tiff_16bit(path);
  EXPECT_EQ(grey.ndim(), 2);
  EXPECT_EQ(grey.shape_text(), "(10, 20)");
}

// The analyses read channels 0, 1 and 2 as red, green and blue: other colour models are refused
// with the reason instead of giving plausible curves.
TEST(TiffReader, ColoursTheAnalysesCannotReadAreRefused) {
  TempDir dir;
  const auto path = dir.file("colours.tif");
  struct Case {
    const char* name;
    std::uint16_t photometric, channels, bits;
    const char* reason;
  } cases[] = {
      {"CMYK", PHOTOMETRIC_SEPARATED, 4, 8, "its colours are CMYK, not RGB"},
      {"CIE Lab", PHOTOMETRIC_CIELAB, 3, 8, "its colours are Lab, not RGB"},
      {"ICC Lab", PHOTOMETRIC_ICCLAB, 3, 16, "its colours are Lab, not RGB"},
      {"YCbCr", PHOTOMETRIC_YCBCR, 3, 8, "its colours are YCbCr, not RGB"},
      {"white is zero", PHOTOMETRIC_MINISWHITE, 1, 16, "grey with white as zero"},
      {"palette", PHOTOMETRIC_PALETTE, 1, 8, "palette indices"},
      {"grey in three samples", PHOTOMETRIC_MINISBLACK, 3, 16, "a grey image with 3 samples"},
  };
  for (const Case& c : cases) {
    const std::size_t n = std::size_t{8} * 8 * c.channels * (c.bits / 8);
    write_tiff(path,
               TiffSpec{.width = 8,
                        .height = 8,
                        .channels = c.channels,
                        .bits = c.bits,
                        .photometric = c.photometric},
               std::vector<std::uint8_t>(n, 100));
    try {
      (void)_read_tiff_16bit(path);
      ADD_FAILURE() << c.name << " read";
    } catch (const TiffError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(TiffReader, JpegCompressedYCbCrComesBackAsRgb) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JPEG)) GTEST_SKIP() << "libtiff has no JPEG codec";
  TempDir dir;
  const auto path = dir.file("jpeg.tif");
  std::vector<std::uint8_t> rgb(32 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
  write_tiff(path,
             TiffSpec{.width = 32,
                      .height = 16,
                      .bits = 8,
                      .compression = COMPRESSION_JPEG,
                      .rows_per_strip = 16,
                      .photometric = PHOTOMETRIC_YCBCR},
             rgb);
  const Image img = _read_tiff_16bit(path);
  ASSERT_EQ(img.shape(), (std::vector<std::size_t>{16, 32, 3}));
  const auto v = img.view16();
  for (std::size_t i = 0; i < img.sample_count(); ++i) {
    EXPECT_NEAR(v.data[i], rgb[i] * 257, 4 * 257) << i;  // lossy, but red stays red
  }
}

// A mapped file that another program shortens: its lost pages would end the process with
// SIGBUS; here they read as zeros and every analysis says the file changed.
TEST(TiffReader, FileThatShrinksUnderTheMapGivesAnErrorNotACrash) {
  TempDir dir;
  const auto path = dir.file("zone.tif");
  struct Case {
    const char* name;
    std::function<void(const Image&)> analyse;
  } cases[] = {
      {"neutral midtones", [](const Image& i) { (void)snap_neutral_midtones_P2(i); }},
      {"neutral midtones of the view",
       [](const Image& i) { (void)snap_neutral_midtones_P2(i.view16()); }},
      {"local contrast", [](const Image& i) { (void)local_contrast_points(i); }},
      {"local contrast of the view",
       [](const Image& i) { (void)local_contrast_points(i.view16()); }},
  };
  for (const Case& c : cases) {
    write_tiff(path, TiffSpec{.width = 256, .height = 256, .rows_per_strip = 16},
               std::vector<std::uint16_t>(256 * 256 * 3, 33000));
    const Image img = _read_tiff_16bit(path);
    ASSERT_TRUE(img.is_memory_mapped());
    std::filesystem::resize_file(path, 4096);
    try {
      c.analyse(img);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TiffError& e) {
      EXPECT_NE(std::string(e.what()).find("the file shrank while it was read"), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("zone.tif"), std::string::npos) << e.what();
    }
  }
  // An intact map says nothing.
  write_tiff(path, TiffSpec{.width = 256, .height = 256},
             std::vector<std::uint16_t>(256 * 256 * 3, 33000));
  EXPECT_EQ(snap_neutral_midtones_P2(_read_tiff_16bit(path)).plan, 1);
}

#if defined(__linux__)
// The guard answers only for its own maps: a bus error anywhere else ends the process as before.
TEST(TiffReaderDeathTest, BusErrorOutsideTheMapsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto path = dir.file("other.bin");
  testing::write_bytes(path, std::vector<std::uint8_t>(65536, 1));
  write_tiff(dir.file("zone.tif"), TiffSpec{.width = 8, .height = 8},
             std::vector<std::uint16_t>(8 * 8 * 3, 1));
  EXPECT_DEATH(
      {
        (void)_read_tiff_16bit(dir.file("zone.tif"));  // the guard is in place
        const int fd = ::open(path.c_str(), O_RDONLY);
        auto* p = static_cast<volatile const std::uint8_t*>(
            ::mmap(nullptr, 65536, PROT_READ, MAP_SHARED, fd, 0));
        std::filesystem::resize_file(path, 0);
        remove_before_dying(dir);
        std::fprintf(stderr, "%d\n", p[40000]);
      },
      "");
}
#endif

class TiffReaderBadInput : public ::testing::Test {
 protected:
  void expect_error(const std::filesystem::path& path, const std::string& fragment) {
    try {
      (void)_read_tiff_16bit(path);
      ADD_FAILURE() << "no error for " << fragment;
    } catch (const TiffError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path.filename().string()), std::string::npos) << what;
      EXPECT_NE(what.find(fragment), std::string::npos) << what;
    }
  }
  TempDir dir;
};

TEST_F(TiffReaderBadInput, MissingEmptyAndNotTiff) {
#if defined(_WIN32)
  expect_error(dir.file("missing.tif"), "");
#else
  expect_error(dir.file("missing.tif"), "No such file");
#endif
  testing::write_bytes(dir.file("empty.tif"), {});
  expect_error(dir.file("empty.tif"), "");
  testing::write_bytes(dir.file("text.tif"),
                       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  expect_error(dir.file("text.tif"), "Not a TIFF");
#if defined(_WIN32)
  expect_error(dir.file(""), "");  // a folder
#else
  expect_error(dir.file(""), "directory");  // a folder
#endif
}

TEST_F(TiffReaderBadInput, TruncatedFiles) {
  const auto data = ramp<std::uint16_t>(64 * 64 * 3, 97, 65536);
  for (const TiffSpec& spec : {TiffSpec{.width = 64, .height = 64, .rows_per_strip = 8},
                               TiffSpec{.width = 64, .height = 64, .compression = 8},
                               TiffSpec{.width = 64, .height = 64, .tile = 32}}) {
    const auto path = dir.file("t.tif");
    write_tiff(path, spec, data);
    const auto bytes = testing::read_bytes(path);
    for (const std::size_t keep :
         {bytes.size() - 1, bytes.size() / 2, std::size_t{100}, std::size_t{9}}) {
      testing::write_bytes(
          path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
      expect_error(path, "");
    }
  }
}

TEST_F(TiffReaderBadInput, AbsurdDimensions) {
  auto entries = [](std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                    std::uint32_t offset, std::uint32_t count) {
    return std::vector<RawEntry>{{256, 4, 1, w},   {257, 4, 1, h}, {258, 3, 1, bps},
                                 {259, 3, 1, 1},   {262, 3, 1, 2}, {273, 4, 1, offset},
                                 {277, 3, 1, spp}, {278, 4, 1, h}, {279, 4, 1, count}};
  };
  const auto path = dir.file("absurd.tif");
  // 100000 x 100000 RGB 16-bit samples claimed in a file of a few hundred bytes.
  testing::write_bytes(path, testing::raw_tiff(entries(100000, 100000, 3, 16, 200, 60000), 400));
  expect_error(path, "");
  // Width x height x channels x sample size does not fit in 64 bits.
  testing::write_bytes(
      path, testing::raw_tiff(entries(0xFFFFFFFFu, 0xFFFFFFFFu, 65535, 64, 200, 0xFFFFFFFFu), 400));
  expect_error(path, "");
  // A readable directory whose samples end early: plain and compressed.
  testing::write_bytes(path, testing::raw_tiff(entries(10, 10, 3, 16, 200, 600), 100));
  expect_error(path, "more than the file");
  auto deflated = entries(10, 10, 3, 16, 200, 600);
  deflated[3].value = 8;
  testing::write_bytes(path, testing::raw_tiff(deflated, 100));
  expect_error(path, "");
  // Samples of a kind the reader does not know.
  testing::write_bytes(path, testing::raw_tiff(entries(10, 10, 3, 12, 150, 450), 600));
  expect_error(path, "unsupported samples");
}

// A declared size beyond the reader's limits is refused whatever the file holds.
TEST_F(TiffReaderBadInput, ImagesBeyondTheLimitsAreRefused) {
  auto entries = [](std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps) {
    return std::vector<RawEntry>{{256, 4, 1, w},   {257, 4, 1, h}, {258, 3, 1, bps},
                                 {259, 3, 1, 1},   {262, 3, 1, 2}, {273, 4, 1, 200},
                                 {277, 3, 1, spp}, {278, 4, 1, h}, {279, 4, 1, 600}};
  };
  const auto path = dir.file("huge.tif");
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sides = {
      {40000, 30000},  // 1.2 gigapixels
      {65536, 16385},  // one row over 2^30 pixels
  };
  for (auto [w, h] : sides) {
    testing::write_bytes(path, testing::raw_tiff(entries(w, h, 3, 16), 400));
    expect_error(path, "image too large");
  }
  // 2^30 pixels of four float64 samples: 32 GiB.
  testing::write_bytes(path, testing::raw_tiff(entries(32768, 32768, 4, 64), 400));
  expect_error(path, "image too large");
}

// The reader under a memory limit on the process: what it may still ask of the system is
// capped, so a blow-up fails fast with an error here instead of exhausting the machine.
class TiffReaderUnderMemoryLimit : public TiffReaderBadInput {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &saved_), 0);
    rlimit capped = saved_;
    capped.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, data_in_use() + HEADROOM);
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &capped), 0);
  }
  void TearDown() override { ::setrlimit(RLIMIT_DATA, &saved_); }

  // The process's private writable memory (what RLIMIT_DATA counts), in bytes.
  static rlim_t data_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
  }

  // Either clear error: the file refused, or its samples refused for want of memory.
  static std::string outcome(const std::filesystem::path& path) {
    try {
      (void)_read_tiff_16bit(path);
      return "read";
    } catch (const TiffError& e) {
      return std::string("TiffError: ") + e.what();
    } catch (const ImageTooLarge& e) {
      return std::string("ImageTooLarge: ") + e.what();
    }
  }

  static constexpr rlim_t HEADROOM = rlim_t{512} << 20;
  rlimit saved_{};
};

// Tiny files that claim huge images are refused before anything of that size is allocated.
TEST_F(TiffReaderUnderMemoryLimit, TinyFilesClaimingHugeImagesAreRefusedFirst) {
  auto tiled = [](std::uint16_t compression) {
    return std::vector<RawEntry>{{256, 4, 1, 32768},       {257, 4, 1, 32768}, {258, 3, 1, 16},
                                 {259, 3, 1, compression}, {262, 3, 1, 2},     {277, 3, 1, 3},
                                 {322, 4, 1, 32768},       {323, 4, 1, 32768}, {324, 4, 1, 134},
                                 {325, 4, 1, 56}};
  };
  auto stripped = [](std::uint16_t compression) {
    return std::vector<RawEntry>{{256, 4, 1, 32768},       {257, 4, 1, 16384}, {258, 3, 1, 16},
                                 {259, 3, 1, compression}, {262, 3, 1, 2},     {273, 4, 1, 136},
                                 {277, 3, 1, 3},           {278, 4, 1, 16384}, {279, 4, 1, 40}};
  };
  struct Case {
    const char* name;
    std::vector<RawEntry> entries;
    const char* reason;
  } cases[] = {
      {"one plain 32768 x 32768 tile", tiled(COMPRESSION_NONE), "more than the file"},
      {"one deflated 32768 x 32768 tile", tiled(COMPRESSION_ADOBE_DEFLATE), "cannot hold"},
      {"one LZW 32768 x 32768 tile", tiled(COMPRESSION_LZW), "cannot hold"},
      {"a deflated strip of 32768 x 16384", stripped(COMPRESSION_ADOBE_DEFLATE), "cannot hold"},
      {"a PackBits strip of 32768 x 16384", stripped(COMPRESSION_PACKBITS), "cannot hold"},
  };
  const auto path = dir.file("tiny.tif");
  for (const Case& c : cases) {
    testing::write_bytes(path, testing::raw_tiff(c.entries, 60));
    EXPECT_LT(std::filesystem::file_size(path), 300u);
    const std::string got = outcome(path);
    EXPECT_EQ(got.rfind("TiffError: ", 0), 0u) << c.name << ": " << got;
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.name << ": " << got;
  }
  // A codec without a known bound is trusted up to the limits: the memory then decides.
  if (TIFFIsCODECConfigured(COMPRESSION_ZSTD)) {
    testing::write_bytes(path, testing::raw_tiff(tiled(COMPRESSION_ZSTD), 60));
    const std::string got = outcome(path);
    EXPECT_TRUE(got.rfind("TiffError: ", 0) == 0 || got.rfind("ImageTooLarge: ", 0) == 0) << got;
  }
}

// Samples that really are there but do not fit in memory: an error, not an abort (also under
// the sanitizers' allocators).
TEST_F(TiffReaderUnderMemoryLimit, SamplesThatDoNotFitAreImageTooLarge) {
  // 20000 x 20000 8-bit RGB: a sparse 1.2 GB file, widened to 2.4 GB.
  const auto path = dir.file("big8.tif");
  const std::uint32_t w = 20000, h = 20000;
  const std::uint32_t bytes = w * h * 3;
  testing::write_bytes(path, testing::raw_tiff({{256, 4, 1, w},
                                                {257, 4, 1, h},
                                                {258, 3, 1, 8},
                                                {259, 3, 1, 1},
                                                {262, 3, 1, 2},
                                                {273, 4, 1, 256},
                                                {277, 3, 1, 3},
                                                {278, 4, 1, h},
                                                {279, 4, 1, bytes}},
                                               0));
  std::filesystem::resize_file(path, 256 + std::uint64_t{bytes});
  const std::string got = outcome(path);
  EXPECT_EQ(got.rfind("ImageTooLarge: cannot read TIFF file '", 0), 0u) << got;
  EXPECT_NE(got.find("big8.tif': image too large: 20000 x 20000 x 3 uint16"), std::string::npos)
      << got;

  try {
    (void)Image::allocate(SampleType::uint16, 40000, 40000, 3, 3);
    ADD_FAILURE() << "9.6 GB allocated under a 512 MiB limit";
  } catch (const std::bad_alloc& e) {
    EXPECT_NE(std::string(e.what()).find("image too large"), std::string::npos) << e.what();
  }
}

TEST_F(TiffReaderBadInput, CorruptedFilesNeverCrash) {
  const auto data = ramp<std::uint16_t>(24 * 16 * 3, 131, 65536);
  std::mt19937 rng(1234);
  int errors = 0;
  for (const TiffSpec& spec :
       {TiffSpec{.width = 24, .height = 16, .rows_per_strip = 4},
        TiffSpec{.width = 24, .height = 16, .compression = 5, .rows_per_strip = 4},
        TiffSpec{.width = 24, .height = 16, .compression = 8, .tile = 16}}) {
    const auto path = dir.file("c.tif");
    write_tiff(path, spec, data);
    const auto good = testing::read_bytes(path);
    for (int round = 0; round < 150; ++round) {
      auto bytes = good;
      const int flips = 1 + round % 8;
      for (int k = 0; k < flips; ++k) {
        bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng)] =
            static_cast<std::uint8_t>(rng());
      }
      if (round % 5 == 0)
        bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(rng));
      testing::write_bytes(path, bytes);
      try {
        const Image img = _read_tiff_16bit(path);
        // Whatever came back must be readable to its end.
        std::uint64_t sum = 0;
        const auto* p = static_cast<const std::uint8_t*>(img.data());
        for (std::size_t i = 0; i < img.size_bytes(); ++i) sum += p[i];
        (void)sum;
      } catch (const TiffError&) {
        ++errors;
      }
    }
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace vireola::tone
