/*
 * Checks the arithmetic behind the dialogs' pictures without opening a window: scaling to a limit,
 * centring on a screen, and Lanczos resampling. The size tests are tables of input and expected
 * output, with cases picked where rounding or the one-pixel minimum decides. The filter is judged
 * by properties that must hold, such as flat areas staying flat, first on raw byte arrays through
 * resample_lanczos3 and then on QImage through resize_lanczos3.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dialogs/about.h"
#include "dialogs/diagram.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/help_image.h"
#include "dialogs/lanczos.h"
#include "dialogs/picture.h"

namespace vireola::dialogs {
namespace {

struct FitCase {
  QSize picture;
  QSize shown;
};

TEST(Fitting, HelpPictureFitsInto330AndIsNeverEnlarged) {
  for (auto [in, out] : {FitCase{{660, 330}, {330, 165}}, FitCase{{200, 100}, {200, 100}},
                         FitCase{{4000, 3000}, {330, 247}}, FitCase{{1000, 333}, {330, 109}},
                         FitCase{{5000, 2}, {330, 1}}}) {
    EXPECT_EQ(help_display_size(in), out) << in.width() << "x" << in.height();
  }
}

// The tighter limit decides. For 1000 by 1800 the height does, 900 / 1800 = 0.5, while 1201 by 900
// is one pixel too wide and its height drops to 900 * 1200 / 1201 = 899.25, cut to 899.
TEST(Fitting, DiagramFitsInto1200By900AndIsNeverEnlarged) {
  for (auto [in, out] : {FitCase{{2400, 1600}, {1200, 800}}, FitCase{{1000, 1800}, {500, 900}},
                         FitCase{{800, 600}, {800, 600}}, FitCase{{1200, 900}, {1200, 900}},
                         FitCase{{1201, 900}, {1200, 899}}, FitCase{{10000, 5}, {1200, 1}},
                         FitCase{{4, 20000}, {1, 900}}}) {
    EXPECT_EQ(diagram_display_size(in), out) << in.width() << "x" << in.height();
  }
}

// Unlike the other two, a small logo is enlarged: 60 by 40 is doubled to 120 by 80. For 100 by 300
// the height is the longer side, so the width becomes 40.
TEST(Fitting, LogoLongerSideBecomes120) {
  for (auto [in, out] : {FitCase{{240, 120}, {120, 60}}, FitCase{{60, 40}, {120, 80}},
                         FitCase{{100, 300}, {40, 120}}, FitCase{{500, 333}, {120, 79}},
                         FitCase{{360, 360}, {120, 120}}, FitCase{{1000, 1}, {120, 1}}}) {
    EXPECT_EQ(logo_display_size(in), out) << in.width() << "x" << in.height();
  }
}

TEST(Centring, OffsetsRoundTowardMinusInfinity) {
  EXPECT_EQ(centred_position({1920, 1080}, {1220, 820}), QPoint(350, 130));
  // A window larger than the screen gives negative offsets: -5 / 2 = -2.5 becomes -3 and -3 / 2 =
  // -1.5 becomes -2. Plain integer division in C++ would cut these to -2 and -1.
  EXPECT_EQ(centred_position({1920, 1080}, {1925, 1083}), QPoint(-3, -2));
  EXPECT_EQ(centred_position({1920, 1080}, {301, 100}), QPoint(809, 490));
  static_assert(floor_div(-5, 2) == -3 && floor_div(5, 2) == 2 && floor_div(-4, 2) == -2);
}

TEST(Lanczos, KernelValues) {
  EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
  // The kernel is zero at whole numbers other than 0 and from 3 outwards. The tolerance is there
  // because the sine of a multiple of pi is not exactly zero in floating point.
  for (double x : {1.0, 2.0, -1.0, 3.0, 3.5, -7.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-12) << x;
  EXPECT_NEAR(lanczos3(0.5), 0.6079271, 1e-6);  // sinc(0.5) * sinc(1/6)
  EXPECT_LT(lanczos3(1.5), 0.0);                // the negative lobe that keeps edges sharp
}

// Holds if the weights of each output pixel add up to one, also where the border cuts the filter
// short. The channel at 255 would show a sum that runs over and wraps round.
TEST(Lanczos, FlatPictureStaysFlatAtAnySize) {
  std::vector<std::uint8_t> flat(37 * 23 * 3, 0);
  for (std::size_t i = 0; i < flat.size(); i += 3) {
    flat[i] = 200;
    flat[i + 1] = 17;
    flat[i + 2] = 255;
  }
  for (QSize to : {QSize(10, 7), QSize(37, 23), QSize(80, 50), QSize(1, 1)}) {
    auto out = resample_lanczos3(flat, 37, 23, 3, to.width(), to.height());
    ASSERT_EQ(out.size(), static_cast<std::size_t>(to.width() * to.height() * 3));
    for (std::size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 200);
      ASSERT_EQ(out[i + 1], 17);
      ASSERT_EQ(out[i + 2], 255);
    }
  }
}

TEST(Lanczos, ShrinkingFiltersFineDetailInsteadOfPickingSamples) {
  // One-pixel black and white columns shrunk 4:1: a filter gives mid grey everywhere, while
  // point sampling would give pure black or white.
  const int w = 64, h = 4;
  std::vector<std::uint8_t> stripes(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) stripes[static_cast<std::size_t>(y * w + x)] = x % 2 ? 255 : 0;
  auto out = resample_lanczos3(stripes, w, h, 1, 16, 1);
  // Two pixels at each end are left out, since the border cuts their filter window. The mean of 0
  // and 255 is 127.5.
  for (std::size_t x = 2; x + 2 < out.size(); ++x) EXPECT_NEAR(out[x], 128, 3) << x;
}

TEST(Lanczos, SameSizeIsExactAndRampStaysRamp) {
  std::vector<std::uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(resample_lanczos3(ramp, 256, 1, 1, 256, 1), ramp);
  auto half = resample_lanczos3(ramp, 256, 1, 1, 128, 1);
  // Away from the borders a linear ramp resamples to the ramp at the new centres.
  for (std::size_t i = 4; i + 4 < half.size(); ++i) EXPECT_NEAR(half[i], 2.0 * i + 0.5, 1.0) << i;
}

TEST(Lanczos, RejectsBadInput) {
  // Twelve bytes are exactly 2 by 2 pixels with 3 channels, so the first call fails for its target
  // width of 0. The last one claims 3 by 2 pixels, which would need 18 bytes.
  std::vector<std::uint8_t> px(12);
  EXPECT_THROW(resample_lanczos3(px, 2, 2, 3, 0, 1), std::invalid_argument);
  EXPECT_THROW(resample_lanczos3(px, 2, 2, 5, 1, 1), std::invalid_argument);
  EXPECT_THROW(resample_lanczos3(px, 3, 2, 3, 1, 1), std::invalid_argument);
}

TEST(Lanczos, PictureAdaptorKeepsColourAndSize) {
  QImage img(50, 30, QImage::Format_RGB32);
  img.fill(QColor(10, 120, 240));
  QImage out = resize_lanczos3(img, {20, 12});
  ASSERT_EQ(out.size(), QSize(20, 12));
  // Three different channel values would reveal a swap of red and blue on the way through the byte
  // array.
  EXPECT_EQ(out.pixelColor(7, 5).rgb(), QColor(10, 120, 240).rgb());
}

TEST(Lanczos, PictureAdaptorKeepsPremultipliedColourWithinAlpha) {
  // Ringing at hard edges between opaque and transparent areas must not leave a colour above
  // its alpha, which premultiplied drawing would turn into wrong colours.
  const QColor patches[] = {QColor(0, 0, 0, 0), QColor(255, 255, 255), QColor(20, 200, 20, 160)};
  QImage img(40, 40, QImage::Format_RGBA8888);
  // Patches 3 pixels wide and 5 high put hard edges all over the picture, in both directions.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) img.setPixelColor(x, y, patches[(x / 3 + y / 5) % 3]);
  for (QSize to : {QSize(13, 17), QSize(90, 70)}) {
    QImage out = resize_lanczos3(img, to);
    for (int y = 0; y < out.height(); ++y) {
      // The raw bytes are read because pixelColor() would divide the alpha out again. Each pixel
      // has four bytes with alpha last; a green of 200 at alpha 160 is stored as about 125, below
      // its limit of 160.
      const uchar* px = out.constScanLine(y);
      for (int x = 0; x < out.width(); ++x, px += 4)
        ASSERT_TRUE(px[0] <= px[3] && px[1] <= px[3] && px[2] <= px[3])
            << to.width() << " (" << x << "," << y << ")";
    }
  }
}

}  // namespace
}  // namespace vireola::dialogs
