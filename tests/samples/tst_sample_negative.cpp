// vireola-sample-negative and its film: a 16-bit RGB negative whose film-base rectangle and
// picture corners, as printed (clockwise), lie where the film base and the picture are; the
// same options give the same file; bad options are refused with a reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/negatives.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

struct Tool {
  std::string out;  // standard output and error
  int status = -1;
};

Tool run_tool(const std::string& args) {
  const std::string command = "'" VIREOLA_SAMPLE_TOOL "' " + args + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  Tool t;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) t.out += buf;
  t.status = WEXITSTATUS(pclose(p));
  return t;
}

// The mean of each channel over a rectangle (right and bottom excluded), 0..1.
std::array<double, 3> mean(const Tiff16& im, int left, int top, int right, int bottom) {
  std::array<double, 3> m{};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      for (std::size_t c = 0; c < 3; ++c)
        m[c] += im.samples[(std::size_t(y) * im.width + x) * 3 + c];
    }
  }
  for (double& v : m) v /= double(right - left) * double(bottom - top) * 65535.0;
  return m;
}

TEST(SampleNegative, TheFilmBaseAndCornersItPrintsAreWhereThePictureIs) {
  ScratchDir dir("sample");
  const struct {
    const char* args;
    Scan scan;
    Film film;
  } cases[] = {
      {"--size 300x200 --scan linear --seed 4", Scan::Linear, {}},
      {"--size 300x200", Scan::Gamma, {}},
      {"--size 300x200 --scan gamma", Scan::Gamma, {}},
      {"--size 300x200 --scan linear --base 0.8,0.5,0.3 --contrast 0.7,0.6,0.5",
       Scan::Linear,
       {{0.8, 0.5, 0.3}, {0.7, 0.6, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto file = dir.file("neg.tif");
    const Tool t = run_tool("'" + file.string() + "' " + c.args);
    ASSERT_EQ(t.status, 0) << t.out;
    const std::regex json(
        R"(\{"width":300,"height":200,"film_base":\{"left":(\d+),"top":(\d+),"right":(\d+),)"
        R"("bottom":(\d+)\},"corners":\[\[(\d+),(\d+)\],\[(\d+),(\d+)\],\[(\d+),(\d+)\],)"
        R"(\[(\d+),(\d+)\]\]\}\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(t.out, m, json)) << t.out;
    std::vector<int> n;
    for (std::size_t k = 1; k < m.size(); ++k) n.push_back(std::stoi(m[k].str()));
    const Tiff16 im = read_tiff16(file);
    ASSERT_EQ(im.width, 300u);
    ASSERT_EQ(im.height, 200u);
    ASSERT_EQ(im.bits, 16);
    ASSERT_EQ(im.channels, 3);

    // The film-base rectangle holds the bare base as the scanner saw it.
    const auto base = mean(im, n[0], n[1], n[2], n[3]);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const double want =
          c.scan == Scan::Gamma ? std::pow(c.film.base[ch], 1 / 2.2) : c.film.base[ch];
      EXPECT_NEAR(base[ch], want, 0.002) << ch;
    }
    // Each corner lies in the picture, a few pixels from its edges, where the film is denser
    // than the bare base; just outside the corner's edges lies bare base. They come clockwise
    // from the top left: top left, top right, bottom right, bottom left.
    const SampleLayout layout = sample_layout({.width = 300, .height = 200});
    const struct {
      bool right, bottom;
    } sides[4] = {{false, false}, {true, false}, {true, true}, {false, true}};
    for (std::size_t k = 0; k < 4; ++k) {
      const int x = n[4 + 2 * k], y = n[5 + 2 * k];
      SCOPED_TRACE(k);
      ASSERT_TRUE(x >= layout.picture.left && x < layout.picture.right && y >= layout.picture.top &&
                  y < layout.picture.bottom);  // read below
      EXPECT_LE(sides[k].right ? layout.picture.right - 1 - x : x - layout.picture.left, 6);
      EXPECT_LE(sides[k].bottom ? layout.picture.bottom - 1 - y : y - layout.picture.top, 6);
      EXPECT_LT(mean(im, x, y, x + 1, y + 1)[1], base[1] * 0.9);
    }
    EXPECT_NEAR(mean(im, 0, 0, 1, 1)[0], base[0], 0.02);
  }
}

TEST(SampleNegative, TheSameOptionsGiveTheSameFile) {
  ScratchDir dir("sample");
  auto make = [&](const char* name, const std::string& args) {
    const Tool t = run_tool("'" + dir.file(name).string() + "' --size 160x120 " + args);
    EXPECT_EQ(t.status, 0) << t.out;
    return read_file(dir.file(name));
  };
  const std::string a = make("a.tif", "--seed 5");
  ASSERT_GT(a.size(), 160u * 120u * 6u);
  EXPECT_EQ(make("b.tif", "--seed 5"), a);
  EXPECT_NE(make("c.tif", "--seed 6"), a) << "the noise follows the seed";
}

TEST(SampleNegative, BadOptionsAreRefusedWithAReason) {
  ScratchDir dir("sample");
  const std::string out = "'" + dir.file("x.tif").string() + "'";
  const struct {
    std::string args;
    const char* reason;
    int status;
  } cases[] = {
      {"", "OUT.tif is missing", 2},
      {out + " --size 100x80", "120 x 80 to 30000 x 30000 pixels, not 100 x 80", 2},
      {out + " --size 300", "--size needs WxH", 2},
      {out + " --scan log", "--scan is linear or gamma, not 'log'", 2},
      {out + " --base 0.9,0.6", "--base needs three numbers R,G,B", 2},
      {out + " --base 0.9,0.6,1.5", "not '1.5'", 2},
      {out + " --contrast 0.5,x,0.5", "not 'x'", 2},
      {out + " --seed -1", "--seed needs a whole number, not '-1'", 2},
      {out + " --colour", "unknown option --colour", 2},
      {"'" + dir.file("no such folder/x.tif").string() + "' --size 120x80", "cannot write", 1},
  };
  for (const auto& c : cases) {
    const Tool t = run_tool(c.args);
    EXPECT_EQ(t.status, c.status) << c.args;
    EXPECT_NE(t.out.find(c.reason), std::string::npos) << c.args << "\n" << t.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.tif")));
}

TEST(SampleNegative, EachLayerDensifiesWithLightByItsOwnContrast) {
  const Film film{{0.9, 0.6, 0.4}, {0.5, 0.6, 0.7}};
  EXPECT_EQ(film_transmission(film, {0, 0, 0}), film.base) << "no light: the bare base";
  // On the straight part of the curve a tenfold exposure adds each layer's contrast in density.
  const auto lo = film_transmission(film, {0.5, 0.5, 0.5});
  const auto hi = film_transmission(film, {5, 5, 5});
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(std::log10(lo[c] / hi[c]), film.contrast[c], 0.01 * film.contrast[c]) << c;
  }
}

}  // namespace
}  // namespace vireola::testing
