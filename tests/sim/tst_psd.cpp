// Photoshop documents written by the simulated editor, read back by a reader of the format's
// own (psd_reader.h) that shares no code with the writer: the merged image, the layers with
// their records, blocks, pixels and masks, the limits, saving under any name, and what a
// killed save leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/io/psd_writer.h"
#include "sim/psd_reader.h"

namespace vireola::sim {
namespace {

using testing::curves_points;
using testing::exposure;
using testing::hue_saturation;
using testing::levels_records;
using testing::mixer_rows;
using testing::read_psd;
using testing::ReadLayer;
using testing::ReadPsd;
using testing::ReadRect;
using testing::unicode_name;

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

// The files in `dir`, by name.
std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Turns the unnamed temporary file off for one scope, the way a file system without it does.
class NamedTemporaryFiles {
 public:
  explicit NamedTemporaryFiles(bool named = true) { allow_unnamed_temporary_files(!named); }
  ~NamedTemporaryFiles() { allow_unnamed_temporary_files(true); }
  NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
  NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

TEST(Psd, DocumentsTheFormatCannotHoldAreRefusedAndLeaveTheOldFile) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    const NamedTemporaryFiles way(named);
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

    PsdImage odd_layer = picture(2, 2, 16, 3);  // a layer of another size
    Layer l;
    l.name = "other size";
    l.pixels = std::make_shared<const Raster>(3, 2);
    odd_layer.layers.push_back(l);
    EXPECT_THROW(write_psd(file, odd_layer), std::invalid_argument);

    EXPECT_THROW(write_psd(std::filesystem::path(dir.path().toStdString()) / "no" / "x.psd",
                           picture(2, 2, 8, 3)),
                 std::runtime_error);

    // A target that cannot be replaced (a folder holding a file): written in full, the rename
    // fails, and the temporary file goes.
    const auto folder = std::filesystem::path(dir.path().toStdString()) / "taken.psd";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "inside") << "x";
    EXPECT_THROW(write_psd(folder, picture(2, 2, 8, 3)), std::runtime_error);

    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "the user's earlier file");
    EXPECT_EQ(files_in(dir.path().toStdString()),
              (std::set<std::string>{"kept.psd", "wide.psb", "taken.psd"}));
  }
}

TEST(Psd, LayersCountTowardsTheTwoGigabyteLimit) {
  PsdImage img;  // 15000 x 15000 x 3 x 2 bytes: the merged image alone fits in a PSD
  img.width = img.height = 15000;
  img.bits = 16;
  EXPECT_LT(psd_file_size(img, false), PSD_MAX_BYTES);
  Layer background;  // its size is all that counts here, so one small raster stands in
  background.kind = LayerKind::Background;
  background.pixels = std::make_shared<const Raster>(1, 1);
  img.layers.push_back(background);
  EXPECT_GT(psd_file_size(img, false), PSD_MAX_BYTES);
  EXPECT_GT(psd_file_size(img, true), 2 * std::uint64_t(15000) * 15000 * 3 * 2);
}

TEST(Psd, ANameAtTheFileSystemsLimitIsSaved) {
  QTemporaryDir dir;
  const std::string name = std::string(251, 'n') + ".psd";  // 255 bytes, the most a name has
  const auto file = std::filesystem::path(dir.path().toStdString()) / name;
  ASSERT_NO_THROW(write_psd(file, picture(3, 2, 16, 3)));
  EXPECT_EQ(read_psd(file).width, 3);
  EXPECT_EQ(files_in(dir.path().toStdString()), std::set<std::string>{name});
}

// A name without a folder goes to the current one, by either way of writing.
TEST(Psd, ANameWithoutAFolderIsSavedInTheCurrentOne) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  struct Back {
    const std::filesystem::path& to;
    ~Back() { std::filesystem::current_path(to); }
  } back{was};
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    const NamedTemporaryFiles way(named);
    EXPECT_NO_THROW(write_psd("scan.psd", picture(3, 2, 8, 3)));
    EXPECT_EQ(read_psd(folder / "scan.psd").width, 3);
    EXPECT_EQ(files_in(folder), std::set<std::string>{"scan.psd"});
  }
}

// A saved document is a new file like any other: readable by whom the umask lets read it.
TEST(Psd, ASavedFileHasTheModeANewFileTakes) {
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "scan.psd";
  struct Umask {
    mode_t was = umask(022);
    ~Umask() { umask(was); }
  } umask_022;
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    const NamedTemporaryFiles way(named);
    write_psd(file, picture(3, 2, 8, 3));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

constexpr int W = 6;
constexpr int H = 4;

std::shared_ptr<const Raster> raster(int seed) {
  auto r = std::make_shared<Raster>(W, H);
  for (std::size_t i = 0; i < r->samples.size(); ++i) {
    r->samples[i] = std::uint16_t((i * 2731 + std::size_t(seed) * 977) % 65536);
  }
  return r;
}

// A grey mask, black with a white block over columns [l, r) and rows [t, b).
std::shared_ptr<const Mask> block_mask(int l, int t, int r, int b, std::uint16_t inside = 65535,
                                       std::uint16_t outside = 0) {
  auto m = std::make_shared<Mask>(W, H, outside);
  for (int y = t; y < b; ++y) {
    for (int x = l; x < r; ++x) m->at(x, y) = inside;
  }
  return m;
}

Layer adjustment(int id, const std::string& name, Adjustment a, BlendMode blend, LayerLabel label,
                 double opacity = 100.0) {
  Layer l;
  l.id = id;
  l.name = name;
  l.kind = LayerKind::AdjustmentLayer;
  l.adjustment = std::move(a);
  l.blend = blend;
  l.label = label;
  l.opacity = opacity;
  return l;
}

// A Background, a hidden, partly transparent pixel layer with a mask and a name beyond ASCII,
// and one adjustment layer of each kind; the six blend modes and every label among them.
PsdImage layered(int bits, int channels) {
  PsdImage img = picture(W, H, bits, channels);
  Layer bg;
  bg.id = 1;
  bg.name = "Background";
  bg.kind = LayerKind::Background;
  bg.pixels = raster(1);
  img.layers.push_back(bg);

  Layer px;
  px.id = 2;
  px.name =
      "\xC3\x9C"
      "berzug \xF0\x9D\x84\x9E";  // "Überzug" and a character past 16 bits
  px.kind = LayerKind::Pixel;
  px.pixels = raster(2);
  px.coverage = block_mask(0, 0, 3, 4, 65535, 32896);
  px.mask = block_mask(1, 1, 4, 3);
  px.visible = false;
  px.opacity = 40.0;
  px.blend = BlendMode::Screen;
  px.label = LayerLabel::Violet;
  img.layers.push_back(px);

  CurvesParams curves;
  curves.channels[index(CurveChannel::Composite)] = {{0, 0}, {128, 100.4}, {255, 255}};
  curves.channels[index(CurveChannel::Blue)] = {{255, 245}, {10, 0}};  // sorted on the way
  img.layers.push_back(adjustment(3, "Curves 1", curves, BlendMode::Divide, LayerLabel::Red, 95));
  LevelsParams levels;
  levels.channels[index(CurveChannel::Composite)] = {10, 240, 1.5, 5, 250};
  levels.channels[index(CurveChannel::Green)] = {0, 255, 0.8, 0, 255};
  img.layers.push_back(
      adjustment(4, "Levels 1", levels, BlendMode::Color, LayerLabel::Orange, 12.5));
  img.layers.push_back(adjustment(5, "Exposure 1", ExposureParams{0.5, -0.01, 1.2},
                                  BlendMode::Luminosity, LayerLabel::Yellow));
  img.layers.push_back(
      adjustment(6, "Invert 1", InvertParams{}, BlendMode::Darken, LayerLabel::Green));
  img.layers.push_back(adjustment(7, "Hue/Saturation 1", HueSaturationParams{-30, 20, -5},
                                  BlendMode::Normal, LayerLabel::Blue));
  ChannelMixerParams mixer;
  mixer.red = {90, 10, 0, 2};
  mixer.green = {-20, 120, 0, 0};
  mixer.blue = {0, 5, 95, -3};
  Layer mix = adjustment(8, "Channel Mixer 1", mixer, BlendMode::Normal, LayerLabel::Gray, 0);
  mix.mask = block_mask(2, 0, 6, 4);
  img.layers.push_back(mix);
  return img;
}

std::vector<int> ids_of(const ReadLayer& l) {
  std::vector<int> ids;
  for (const auto& c : l.channels) ids.push_back(c.id);
  return ids;
}

// Samples as a file of `bits` holds them; takes the model's pixel vectors as well as plain ones.
std::vector<std::uint16_t> at_depth(std::span<const std::uint16_t> samples, int bits) {
  std::vector<std::uint16_t> v(samples.begin(), samples.end());
  if (bits == 8) {
    for (auto& x : v) x = std::uint16_t((x + 128) / 257);
  }
  return v;
}

// The samples of `mask` over [l, r) x [t, b).
std::vector<std::uint16_t> mask_part(const Mask& m, int l, int t, int r, int b) {
  std::vector<std::uint16_t> v;
  for (int y = t; y < b; ++y) {
    for (int x = l; x < r; ++x) v.push_back(m.at(x, y));
  }
  return v;
}

TEST(Psd, LayersReadBackWithTheirRecordsBlocksAndPixels) {
  QTemporaryDir dir;
  const std::vector<PsdCase> cases = {
      {"16-bit RGB", 16, 3, 0, false},
      {"8-bit RGB", 8, 3, 0, false},
      {"8-bit greyscale", 8, 1, 0, false},
      {"16-bit RGB PSB", 16, 3, 0, true},
  };
  struct Row {
    const char* name;
    const char* blend;
    int opacity;
    int flags;
    int label;
  };
  const std::vector<Row> rows = {
      {"Background", "norm", 255, 0x09, 0},       {"?berzug ??", "scrn", 102, 0x0A, 6},
      {"Curves 1", "fdiv", 242, 0x18, 1},         {"Levels 1", "colr", 32, 0x18, 2},
      {"Exposure 1", "lum ", 255, 0x18, 3},       {"Invert 1", "dark", 255, 0x18, 4},
      {"Hue/Saturation 1", "norm", 255, 0x18, 5}, {"Channel Mixer 1", "norm", 0, 0x18, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PsdImage img = layered(c.bits, c.channels);
    const auto file = std::filesystem::path(dir.path().toStdString()) / "layers.psd";
    write_psd(file, img, c.large);
    const ReadPsd r = read_psd(file);
    EXPECT_EQ(r.size, psd_file_size(img, c.large));
    EXPECT_EQ(r.layers_in_lr16, c.bits == 16);
    EXPECT_EQ(r.plain_layer_info == 0, c.bits == 16);
    ASSERT_EQ(r.layers.size(), rows.size());

    std::vector<int> colours;
    for (int ch = 0; ch < c.channels; ++ch) colours.push_back(ch);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ReadLayer& l = r.layers[i];
      SCOPED_TRACE(rows[i].name);
      EXPECT_EQ(l.name, rows[i].name);
      EXPECT_EQ(l.blend, rows[i].blend);
      EXPECT_EQ(l.opacity, rows[i].opacity);
      EXPECT_EQ(l.flags, rows[i].flags);
      EXPECT_EQ(l.clipping, 0);
      EXPECT_EQ(l.blending_ranges, std::size_t(8 * (1 + c.channels)));
      ASSERT_EQ(l.blocks.count("lclr"), 1u);
      EXPECT_EQ(l.blocks.at("lclr"),
                (std::vector<std::uint8_t>{0, std::uint8_t(rows[i].label), 0, 0, 0, 0, 0, 0}));
      ASSERT_EQ(l.blocks.count("lyid"), 1u);
      EXPECT_EQ(l.blocks.at("lyid"), (std::vector<std::uint8_t>{0, 0, 0, std::uint8_t(i + 1)}));
      const ReadRect whole{0, 0, H, W};
      if (i == 0) {
        EXPECT_EQ(l.rect, whole);
        EXPECT_EQ(ids_of(l), colours);
        EXPECT_FALSE(l.mask);
      } else if (i == 1) {
        EXPECT_EQ(l.rect, whole);
        std::vector<int> ids{-1};
        ids.insert(ids.end(), colours.begin(), colours.end());
        ids.push_back(-2);
        EXPECT_EQ(ids_of(l), ids);
      } else {
        EXPECT_EQ(l.rect, ReadRect{});
        std::vector<int> ids{-1};
        ids.insert(ids.end(), colours.begin(), colours.end());
        ids.push_back(-2);
        EXPECT_EQ(ids_of(l), ids);
        for (const auto& ch : l.channels) {
          if (ch.id != -2) EXPECT_EQ(ch.length, 2u) << "channel " << ch.id;
        }
      }
      if (i < 2) {
        // The colour channels hold the layer's pixels, the first one alone in greyscale.
        const Raster& px = *img.layers[i].pixels;
        for (int ch = 0; ch < c.channels; ++ch) {
          std::vector<std::uint16_t> want;
          for (std::size_t p = 0; p < std::size_t(W * H); ++p) {
            want.push_back(px.samples[p * 3 + std::size_t(ch)]);
          }
          ASSERT_TRUE(l.channel(ch));
          EXPECT_EQ(l.channel(ch)->values, at_depth(want, c.bits)) << "channel " << ch;
        }
      }
    }

    const ReadLayer& pixel = r.layers[1];
    EXPECT_EQ(unicode_name(pixel.blocks.at("luni")), u"\u00DCberzug \U0001D11E");
    EXPECT_EQ(pixel.channel(-1)->values, at_depth(img.layers[1].coverage->values, c.bits));
    ASSERT_TRUE(pixel.mask);
    EXPECT_EQ(pixel.mask->rect, (ReadRect{1, 1, 3, 4}));
    EXPECT_EQ(pixel.mask->default_colour, 0);
    EXPECT_EQ(pixel.channel(-2)->values,
              at_depth(mask_part(*img.layers[1].mask, 1, 1, 4, 3), c.bits));
    EXPECT_EQ(unicode_name(r.layers[2].blocks.at("luni")), u"Curves 1");

    // Adjustment layers without a mask of their own reveal all; the mixer's mask is stored.
    for (std::size_t i = 2; i < 7; ++i) {
      ASSERT_TRUE(r.layers[i].mask);
      EXPECT_EQ(r.layers[i].mask->rect, ReadRect{});
      EXPECT_EQ(r.layers[i].mask->default_colour, 255);
    }
    const ReadLayer& mix = r.layers[7];
    ASSERT_TRUE(mix.mask);
    EXPECT_EQ(mix.mask->rect, (ReadRect{0, 0, 4, 2}));
    EXPECT_EQ(mix.mask->default_colour, 255);
    EXPECT_EQ(mix.channel(-2)->values, std::vector<std::uint16_t>(8, 0));

    // The adjustment blocks.
    using Points = std::vector<std::pair<int, int>>;
    EXPECT_EQ(
        curves_points(r.layers[2].blocks.at("curv")),
        (std::map<int, Points>{{0, {{0, 0}, {128, 100}, {255, 255}}}, {3, {{10, 0}, {255, 245}}}}));
    const auto levels = levels_records(r.layers[3].blocks.at("levl"));
    EXPECT_EQ(levels[0], (std::array<int, 5>{10, 240, 5, 250, 150}));
    EXPECT_EQ(levels[1], (std::array<int, 5>{0, 255, 0, 255, 100}));
    EXPECT_EQ(levels[2], (std::array<int, 5>{0, 255, 0, 255, 80}));
    EXPECT_EQ(levels[28], (std::array<int, 5>{0, 255, 0, 255, 100}));
    EXPECT_EQ(exposure(r.layers[4].blocks.at("expA")), (std::array<float, 3>{0.5f, -0.01f, 1.2f}));
    ASSERT_EQ(r.layers[5].blocks.count("nvrt"), 1u);
    EXPECT_TRUE(r.layers[5].blocks.at("nvrt").empty());
    EXPECT_EQ(hue_saturation(r.layers[6].blocks.at("hue2")), (std::array<int, 4>{0, -30, 20, -5}));
    EXPECT_EQ(
        mixer_rows(r.layers[7].blocks.at("mixr")),
        (std::array<std::array<int, 4>, 3>{{{90, 10, 0, 2}, {-20, 120, 0, 0}, {0, 5, 95, -3}}}));
    // Each layer carries its own kind's block and no other.
    const char* keys[] = {"curv", "levl", "expA", "nvrt", "hue2", "mixr"};
    for (std::size_t i = 0; i < r.layers.size(); ++i) {
      for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(r.layers[i].blocks.count(keys[k]), i == k + 2 ? 1u : 0u)
            << rows[i].name << " " << keys[k];
      }
    }
  }
}

TEST(Psd, AMaskIsStoredInItsBoundsWithTheColourAroundThem) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    std::shared_ptr<const Mask> mask;  // none: the adjustment layer's own, revealing all
    ReadRect rect;
    int default_colour;
  } cases[] = {
      {"none stored", nullptr, {}, 255},
      {"all white", block_mask(0, 0, W, H), {}, 255},
      {"all black", block_mask(0, 0, 0, 0), {}, 0},
      {"a white block on black", block_mask(1, 2, 3, 4), {2, 1, 4, 3}, 0},
      {"a grey dot on white", block_mask(5, 0, 6, 1, 30000, 65535), {0, 5, 1, 6}, 255},
      {"mostly grey", block_mask(0, 0, 5, 4, 30000, 65535), {0, 0, 4, 5}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PsdImage img = picture(W, H, 16, 3);
    Layer l = adjustment(1, "Levels 1", LevelsParams{}, BlendMode::Normal, LayerLabel::None);
    l.mask = c.mask;
    img.layers.push_back(l);
    const auto file = std::filesystem::path(dir.path().toStdString()) / "mask.psd";
    write_psd(file, img);
    const ReadPsd r = read_psd(file);
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_TRUE(r.layers[0].mask);
    EXPECT_EQ(r.layers[0].mask->rect, c.rect);
    EXPECT_EQ(r.layers[0].mask->default_colour, c.default_colour);
    ASSERT_TRUE(r.layers[0].channel(-2));
    if (c.mask) {
      EXPECT_EQ(r.layers[0].channel(-2)->values,
                mask_part(*c.mask, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom));
    }
  }
}

// One Invert layer per case at its opacity, read back as the stored 0..255 level.
TEST(Psd, OpacityIsStoredAtTheNearestLevelHalvesUp) {
  const struct {
    double percent;
    int level;
  } cases[] = {{0, 0},     {1, 3},    {10, 26},   {12.5, 32},         {30, 77},
               {50, 128},  {70, 179}, {90, 230},  {95, 242},          {99, 252},
               {100, 255}, {-5, 0},   {150, 255}, {std::nan(""), 255}};
  PsdImage img = picture(W, H, 8, 3);
  int id = 0;
  for (const auto& c : cases) {
    img.layers.push_back(adjustment(++id, "Invert " + std::to_string(id), InvertParams{},
                                    BlendMode::Normal, LayerLabel::None, c.percent));
  }
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "opacity.psd";
  write_psd(file, img);
  const ReadPsd r = read_psd(file);
  ASSERT_EQ(r.layers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.layers[i].opacity, cases[i].level) << cases[i].percent << " %";
  }
}

TEST(Psd, CurvePointsAreStoredInInputOrderWhateverTheirOutputs) {
  using Points = std::vector<std::pair<int, int>>;  // (input, output)
  CurvesParams curves;
  curves.channels[index(CurveChannel::Composite)] = {{0, 255}, {255, 0}};  // falling
  curves.channels[index(CurveChannel::Red)] = {{200, 40}, {30, 220}, {120, 90}};
  curves.channels[index(CurveChannel::Blue)] = {{255, 255}, {128, 30}, {0, 0}, {64, 200}};
  PsdImage img = picture(W, H, 16, 3);
  img.layers.push_back(adjustment(1, "Curves 1", curves, BlendMode::Normal, LayerLabel::None));
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "curves.psd";
  write_psd(file, img);
  EXPECT_EQ(curves_points(read_psd(file).layers.at(0).blocks.at("curv")),
            (std::map<int, Points>{{0, {{0, 255}, {255, 0}}},
                                   {1, {{30, 220}, {120, 90}, {200, 40}}},
                                   {3, {{0, 0}, {64, 200}, {128, 30}, {255, 255}}}}));
}

TEST(Psd, ACurveTheFormatCannotHoldIsRefused) {
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "curves.psd";
  for (const std::size_t n : {1u, 2u, 19u, 20u}) {
    SCOPED_TRACE(std::to_string(n) + " points");
    CurvesParams curves;
    for (std::size_t i = 0; i < n; ++i) {
      curves.channels[index(CurveChannel::Green)].push_back({double(i * 13), double(i * 13)});
    }
    PsdImage img = picture(W, H, 8, 3);
    img.layers.push_back(adjustment(1, "Curves 1", curves, BlendMode::Normal, LayerLabel::None));
    if (n >= 2 && n <= 19) {
      write_psd(file, img);
      EXPECT_EQ(curves_points(read_psd(file).layers.at(0).blocks.at("curv")).at(2).size(), n);
    } else {
      try {
        write_psd(file, img);
        ADD_FAILURE() << "written";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("a curve of " + std::to_string(n) + " points"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

// A writer killed mid-save: a child process saves `image` over `file` and is killed with
// SIGKILL once its file passes 1 MB (the file size limit's signal, turned into SIGKILL).
// Returns the child's process id; it has been reaped.
pid_t killed_save(const std::filesystem::path& file, const PsdImage& image, bool named) {
  const pid_t child = fork();
  if (child == 0) {
    allow_unnamed_temporary_files(!named);
    const rlimit size{1 << 20, 1 << 20};
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_FSIZE, &size);
    setrlimit(RLIMIT_CORE, &no_core);
    signal(
        SIGXFSZ, +[](int) { kill(getpid(), SIGKILL); });
    try {
      write_psd(file, image);
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  return child;
}

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Psd, AWriterKilledMidSaveLeavesNothingBehind) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  const int probe = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files in " << folder << ": " << std::strerror(errno);
  close(probe);

  const auto file = folder / "scan.psd";
  std::ofstream(file) << "the user's earlier file";
  const PsdImage big = picture(1024, 1024, 8, 3);  // 3 MB
  killed_save(file, big, false);
  EXPECT_EQ(files_in(folder), std::set<std::string>{"scan.psd"});
  EXPECT_EQ(text_of(file), "the user's earlier file");

  write_psd(file, picture(3, 2, 8, 3));
  EXPECT_TRUE(last_psd_save_was_unnamed());
  EXPECT_EQ(read_psd(file).width, 3);
  EXPECT_EQ(files_in(folder), std::set<std::string>{"scan.psd"});
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A write that fails midway (the file size limit, its signal ignored, in a child process) closes
// what it wrote into, whose disk space an open unnamed file would hold, and leaves no file.
TEST(Psd, AFailedWriteClosesItsFileAndLeavesTheOldOne) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  const auto file = folder / "scan.psd";
  std::ofstream(file) << "the user's earlier file";
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    const pid_t child = fork();
    if (child == 0) {
      allow_unnamed_temporary_files(!named);
      const rlimit size{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &size);
      signal(SIGXFSZ, SIG_IGN);
      const std::size_t before = open_descriptors();
      try {
        write_psd(file, picture(1024, 1024, 8, 3));
      } catch (const std::runtime_error&) {
        _exit(open_descriptors() == before ? 0 : 4);
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(files_in(folder), std::set<std::string>{"scan.psd"});
    EXPECT_EQ(text_of(file), "the user's earlier file");
  }
}

TEST(Psd, TheNextSaveRemovesTheFilesOfKilledWritersAndNoOther) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  const auto file = folder / "scan.psd";
  std::ofstream(file) << "the user's earlier file";
  const pid_t dead = [&] {
    const NamedTemporaryFiles way;
    return killed_save(file, picture(1024, 1024, 8, 3), true);
  }();
  EXPECT_EQ(text_of(file), "the user's earlier file");
  std::set<std::string> names = files_in(folder);
  ASSERT_EQ(names.size(), 2u);
  names.erase("scan.psd");
  const std::string left = *names.begin();  // .vireola-<pid>-<process space>-<16 hex>.part
  const std::string prefix = ".vireola-" + std::to_string(dead) + "-";
  ASSERT_EQ(left.rfind(prefix, 0), 0u) << left;
  ASSERT_EQ(left.size(), prefix.size() + 8 + 1 + 16 + 5) << left;
  const auto size = std::filesystem::file_size(folder / left);
  EXPECT_GT(size, 0u);
  EXPECT_LE(size, 1u << 20);
  const std::string space = left.substr(prefix.size(), 8);
  auto named = [&](long pid, const std::string& tag, const std::string& digits,
                   const std::string& suffix = ".part") {
    return ".vireola-" + std::to_string(pid) + "-" + tag + "-" + digits + suffix;
  };
  const std::string digits = "0123456789abcdef";
  const std::string other_space = space == "00000000" ? "11111111" : "00000000";

  const std::string dead_too = named(dead, space, "fedcba9876543210");
  const std::set<std::string> kept = {
      named(getppid(), space, digits),          // a writer still running
      named(getpid(), space, digits),           // this process: another thread may be saving
      named(dead, other_space, digits),         // another machine's or namespace's process
      named(dead, space, digits.substr(1)),     // not the exact pattern
      named(dead, space, "0123456789ABCDEF"),   //
      named(dead, space, digits, ".part.bak"),  //
      "x" + named(dead, space, digits),         //
      ".vireola-0" + std::to_string(dead) + "-" + space + "-" + digits + ".part",  // a 0 first
      ".vireola-" + std::to_string(dead) + "-" + space + "x" + digits + ".part",   // no dash
      named(1000000000, space, digits),  // more digits than a process id has
      ".vireola-0123456789abcdef.part",  // no writer named
  };
  std::ofstream(folder / dead_too) << "left by a killed writer";
  for (const auto& name : kept) std::ofstream(folder / name) << "not ours to remove";
  const std::string link = named(dead, space, "1111111111111111");
  const std::string sub = named(dead, space, "2222222222222222");
  std::filesystem::create_symlink(file, folder / link);  // a link is never followed nor removed
  std::filesystem::create_directory(folder / sub);

  for (const bool unnamed_saves : {true, false}) {
    SCOPED_TRACE(unnamed_saves ? "unnamed temporary file" : "named temporary file");
    const NamedTemporaryFiles way(!unnamed_saves);
    write_psd(folder / "other.psd", picture(3, 2, 8, 3));
    if (!unnamed_saves) EXPECT_FALSE(last_psd_save_was_unnamed());
    std::set<std::string> want = kept;
    want.insert({"scan.psd", "other.psd", link, sub});
    EXPECT_EQ(files_in(folder), want);
  }
  EXPECT_EQ(text_of(file), "the user's earlier file");
  for (const auto& name : kept) EXPECT_EQ(text_of(folder / name), "not ours to remove") << name;
}

}  // namespace
}  // namespace vireola::sim
