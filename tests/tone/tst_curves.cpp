// Curve arithmetic: clamp, interpolate, compose_curves, normalize_for_output, parse_curve_data.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tone/curves.h"
#include "tone/warnings.h"

namespace vireola::tone {
namespace {

// Keeps the order and the duplicates of the list, since several tests depend on unsorted or
// repeated input levels.
CurvePoints pts(std::initializer_list<std::pair<int, int>> list) {
  CurvePoints out;
  for (auto [x, y] : list) out.push_back({x, y});
  return out;
}

std::vector<int> outputs(const CurvePoints& c) {
  std::vector<int> ys;
  for (const auto& p : c) ys.push_back(p.y);
  return ys;
}

// Halves go to the even neighbour (2.5 to 2, 3.5 to 4). The 1e300 cases would not fit an int, so
// the limits have to apply before the conversion; NaN has no place in the range and throws.
TEST(Clamp, RoundsHalvesToEvenThenLimits) {
  const std::vector<std::pair<double, int>> cases = {
      {0.5, 0},         {1.5, 2},         {2.5, 2},    {3.5, 4},    {-0.5, 0},    {254.5, 254},
      {255.5, 255},     {300.0, 255},     {-7.2, 0},   {0.0, 0},    {255.0, 255}, {17.0, 17},
      {100.49999, 100}, {100.50001, 101}, {-1e300, 0}, {1e300, 255}};
  for (auto [v, want] : cases) EXPECT_EQ(clamp(v), want) << "v = " << v;
  EXPECT_THROW(clamp(std::nan("")), std::domain_error);
}

// No points give 0 and one point gives its output everywhere; with two points the end outputs hold
// outside their range.
TEST(Interpolate, FewPoints) {
  for (double x : {-10.0, 0.0, 77.0, 300.0}) {
    EXPECT_EQ(interpolate({}, x), 0.0);
    EXPECT_EQ(interpolate(pts({{10, 42}}), x), 42.0);
  }
  const auto id = identity_curve();
  EXPECT_EQ(interpolate(id, -5), 0.0);
  EXPECT_EQ(interpolate(id, 300), 255.0);
  // The first expected value spells out the arithmetic, the second states that it comes to exactly
  // 100 in doubles.
  EXPECT_EQ(interpolate(id, 100), (100.0 / 255.0) * 255.0);
  EXPECT_EQ(interpolate(id, 100), 100.0);
}

// Two points are not sorted. With 200 listed first, everything up to 200 takes the first output
// and everything above it the last, with no slope between. Two points on one input level make a
// step in the same way, without a division by zero.
TEST(Interpolate, TwoPointsInListOrderMakeSteps) {
  const auto reversed = pts({{200, 10}, {50, 240}});
  for (int x : {-3, 0, 50, 120, 200}) EXPECT_EQ(interpolate(reversed, x), 10.0) << x;
  for (int x : {201, 255, 400}) EXPECT_EQ(interpolate(reversed, x), 240.0) << x;
  const auto vertical = pts({{100, 20}, {100, 80}});
  EXPECT_EQ(interpolate(vertical, 100), 20.0);
  EXPECT_EQ(interpolate(vertical, 99), 20.0);
  EXPECT_EQ(interpolate(vertical, 101), 80.0);
}

TEST(Interpolate, NaturalSpline) {
  // Points on one straight line give a spline without curvature, so even exact equality holds.
  EXPECT_EQ(interpolate(pts({{0, 0}, {128, 128}, {255, 255}}), 100), 100.0);

  const auto s = pts({{0, 0}, {64, 40}, {128, 128}, {192, 220}, {255, 255}});
  EXPECT_NEAR(interpolate(s, 32), 15.667, 5e-4);
  EXPECT_NEAR(interpolate(s, 100), 84.728, 5e-4);
  // At an inner point the interval ending there is used; it meets the point exactly.
  EXPECT_NEAR(interpolate(s, 64), 40.0, 1e-12);
  EXPECT_EQ(interpolate(s, -1), 0.0);
  EXPECT_EQ(interpolate(s, 256), 255.0);

  const auto desc = pts({{255, 255}, {192, 220}, {128, 128}, {64, 40}, {0, 0}});
  // From three points on, list order does not matter, unlike the two-point case: the descending
  // list must give identical doubles, also beyond both ends.
  for (int x = -2; x <= 257; ++x) EXPECT_EQ(interpolate(desc, x), interpolate(s, x)) << x;

  // The spline overshoots far beyond 255 after the steep rise to (60, 255). interpolate returns it
  // unlimited; compose_curves brings it back into range.
  EXPECT_NEAR(interpolate(pts({{0, 0}, {30, 60}, {60, 255}, {255, 255}}), 100), 446.8, 0.05);
}

// With more than two points a repeated input level is an error, not a step. It throws even at -1
// and 300, where an end output would do, so the fault shows whatever x is asked, and
// compose_curves passes it on from either argument.
TEST(Interpolate, SharedInputLevelFailsForEveryX) {
  const auto bad = pts({{0, 0}, {10, 5}, {10, 9}, {255, 255}});
  for (double x : {-1.0, 0.0, 10.0, 300.0}) EXPECT_THROW(interpolate(bad, x), std::domain_error);
  EXPECT_THROW(compose_curves(bad, identity_curve()), std::domain_error);
  EXPECT_THROW(compose_curves(identity_curve(), bad), std::domain_error);
}

TEST(ComposeCurves, WorkedExamples) {
  // The sixteen input levels at which a composed curve is sampled: multiples of 17, from 0 to 255.
  const std::vector<int> levels = {0,   17,  34,  51,  68,  85,  102, 119,
                                   136, 153, 170, 187, 204, 221, 238, 255};
  const auto id = compose_curves(identity_curve(), identity_curve());
  ASSERT_EQ(id.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id[i], (CurvePoint{levels[i], levels[i]}));

  const auto s = pts({{0, 0}, {64, 40}, {128, 128}, {192, 220}, {255, 255}});
  EXPECT_EQ(
      outputs(compose_curves(s, identity_curve())),
      (std::vector<int>{0, 8, 17, 29, 44, 64, 88, 114, 141, 168, 193, 215, 231, 242, 249, 255}));

  const auto over =
      compose_curves(pts({{0, 0}, {30, 60}, {60, 255}, {255, 255}}), identity_curve());
  // The same overshooting curve as in the spline test: the samples past the point at 60 are all
  // cut to 255, while 51 and below stay under it.
  for (std::size_t i = 0; i < 16; ++i) {
    if (levels[i] >= 68)
      EXPECT_EQ(over[i].y, 255) << levels[i];
    else
      EXPECT_LT(over[i].y, 255) << levels[i];
  }
}

TEST(ComposeCurves, AppliesFirstCurveFirst) {
  const auto step = pts({{100, 0}, {101, 255}});  // 0 up to 100, 255 from 101
  const auto halve = pts({{0, 0}, {255, 128}});
  // Sample 6 tells the orders apart: for 102, halving first would give 51.2, which `step` sends to
  // 0 instead of 128.
  const auto a = compose_curves(step, halve);
  EXPECT_EQ(a[5].y, 0);    // 85 -> 0 -> 0
  EXPECT_EQ(a[6].y, 128);  // 102 -> 255 -> 128
  const auto b = compose_curves(halve, step);
  EXPECT_EQ(b[11].y, 0);    // 187 -> 93.9, rounded 94 -> 0
  EXPECT_EQ(b[12].y, 255);  // 204 -> 102.4, rounded 102 -> 255
}

// Outputs from -400 to 700 force results out of range on both sides. The seed is fixed, so a
// failure repeats.
TEST(ComposeCurves, ResultsAreAlwaysLevels) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(-400, 700);
  for (int round = 0; round < 200; ++round) {
    CurvePoints c1, c2;
    const int n1 = 2 + round % 6, n2 = 1 + round % 5;
    // Spacings of 50 here and 61 below keep the input levels distinct; a repeated one would throw
    // instead of testing the limits.
    for (int i = 0; i < n1; ++i) c1.push_back({i * 50 + round % 7, level(rng)});
    for (int i = 0; i < n2; ++i) c2.push_back({i * 61 - 3, level(rng)});
    const auto out = compose_curves(c1, c2);
    ASSERT_EQ(out.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(out[i].x, static_cast<int>(17 * i));
      EXPECT_GE(out[i].y, 0);
      EXPECT_LE(out[i].y, 255);
    }
  }
}

TEST(NormalizeForOutput, KeepsEndsOfCompositeOnly) {
  const auto composed = compose_curves(pts({{0, 10}, {128, 100}, {255, 240}}), identity_curve());
  // The other three channels differ in length, down to a single point, to show that they pass
  // through unchanged.
  const CurveSet set{composed, pts({{0, 0}, {9, 9}, {255, 250}}), identity_curve(), pts({{3, 4}})};
  const CurveSet out = normalize_for_output(set);
  EXPECT_EQ(out[composite], (CurvePoints{composed.front(), composed.back()}));
  EXPECT_EQ(out[composite][1].x, 255);
  EXPECT_EQ(out[red], set[red]);
  EXPECT_EQ(out[green], set[green]);
  EXPECT_EQ(out[blue], set[blue]);

  // A single point is both first and last, so it appears twice. The vector form takes fewer than
  // four channels, but needs a first one with at least one point.
  EXPECT_EQ(normalize_for_output(std::vector<CurvePoints>{pts({{7, 8}})})[0],
            pts({{7, 8}, {7, 8}}));
  EXPECT_THROW(normalize_for_output(std::vector<CurvePoints>{}), std::invalid_argument);
  EXPECT_THROW(normalize_for_output(std::vector<CurvePoints>{{}}), std::invalid_argument);
}

class ParseCurveData : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each message is copied into a string, as the view need not outlive the call.
    set_warning_sink([this](std::string_view m) { warnings.emplace_back(m); });
  }
  // The sink holds `this`, so it must be replaced before the fixture is destroyed.
  void TearDown() override { set_warning_sink({}); }
  std::vector<std::string> warnings;
};

// Absent, empty or entry-less text is no error: each channel falls back to the identity, without a
// warning.
TEST_F(ParseCurveData, NoTextGivesIdentities) {
  const CurveSet identities{identity_curve(), identity_curve(), identity_curve(), identity_curve()};
  EXPECT_EQ(parse_curve_data(std::nullopt), identities);
  EXPECT_EQ(parse_curve_data(""), identities);
  EXPECT_EQ(parse_curve_data("42"), identities);
  EXPECT_EQ(parse_curve_data("||||"), identities);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ParseCurveData, ReadsEntries) {
  const auto set = parse_curve_data("composite#2:0,0;255,250;|grain#2:0,10;255,255;|");
  EXPECT_EQ(set[composite], pts({{0, 0}, {255, 250}}));
  EXPECT_EQ(set[red], identity_curve());
  EXPECT_EQ(set[green], pts({{0, 10}, {255, 255}}));
  EXPECT_EQ(set[blue], identity_curve());
  EXPECT_TRUE(warnings.empty());

  // Unsorted, out of range, count not checked, no final "|", extra fields ignored.
  const auto loose = parse_curve_data("red#9:200,3;1,2,3; -5 , +300 ;|blue#1:0,1;");
  // 1,2,3 gives (1, 2), and the spaces and the plus sign are accepted. 300 stays as read: parsing
  // does not limit levels.
  EXPECT_EQ(loose[red], pts({{200, 3}, {1, 2}, {-5, 300}}));
  EXPECT_EQ(loose[blue], pts({{0, 1}}));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ParseCurveData, ChannelNames) {
  struct Case {
    std::string text;
    bool green_set;
  };
  // Names match exactly: a capital or a space before the # makes the name unknown. Such an entry
  // is dropped without a warning as long as its levels are readable.
  const std::vector<Case> cases = {{"Grain#1:0,10;|", false},
                                   {"green #1:0,10;|", false},
                                   {"green#1:0,10;|", true},
                                   {"grain#1:0,10;|", true},
                                   {"alpha#1:0,10;|", false}};
  for (const auto& c : cases) {
    const auto set = parse_curve_data(c.text);
    EXPECT_EQ(set[green] == pts({{0, 10}}), c.green_set) << c.text;
    EXPECT_EQ(set[red], identity_curve());
  }
  // A later entry replaces an earlier one; grain and green name one channel.
  EXPECT_EQ(parse_curve_data("grain#1:1,1;|green#1:2,2;|")[green], pts({{2, 2}}));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ParseCurveData, SkipsEntriesSilently) {
  // Each text lacks a #, a colon, a name or a complete point. 0;1;2 has no comma in any point, so
  // no points remain, and the channel must keep its identity rather than become empty.
  for (const char* text :
       {"red#2|", "red#|", "red#2:|", "red#2:0;1;2|", "red:0,0|", "#2:|", "red#2:;;|"}) {
    EXPECT_EQ(parse_curve_data(text)[red], identity_curve()) << text;
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ParseCurveData, BadLevelDropsOnlyItsEntryWithOneWarning) {
  // A fraction, a letter, an empty side, an underscore, a number too large for int and a doubled
  // sign are each refused as a level.
  for (const char* bad : {"1.5,3", "x,3", ",3", "3,", "1_0,3", "99999999999,3", "+-1,3"}) {
    warnings.clear();
    // The earlier red entry must survive and the good point 0,0 must go with its bad neighbour.
    // Blue shows that reading continues; alpha shows that levels are read even under an unknown
    // name.
    const std::string text =
        std::string("red#1:7,7;|red#2:0,0;") + bad + ";|blue#2:0,5;255,250;|alpha#1:q,1;|";
    const auto set = parse_curve_data(text);
    EXPECT_EQ(set[red], pts({{7, 7}})) << bad;
    EXPECT_EQ(set[blue], pts({{0, 5}, {255, 250}})) << bad;
    ASSERT_EQ(warnings.size(), 2u) << bad;  // the bad red entry and the unknown channel
    for (const auto& w : warnings) EXPECT_EQ(w.rfind("parse_curve_data error: ", 0), 0u) << w;
  }
}

// A huge bad field must not become a huge log record: each echoed piece keeps its start.
TEST_F(ParseCurveData, WarningEchoesLongPiecesCut) {
  // The field is 1 + 20,000,000 bytes, and the point adds "0," to make 20,000,003. The name below
  // counts 39 + 2 + 5000 = 5041 bytes.
  const std::string field = "1" + std::string(20'000'000, 'x');
  // The 41st byte of this name is the second of an é: the cut keeps 39 bytes, never half of it.
  const std::string name = std::string(39, 'r') + "\xC3\xA9" + std::string(5000, 'd');
  struct Case {
    std::string text;
    std::vector<std::string> shown;  // the start of every long piece, then its marker
  } cases[] = {
      {"red#2:0," + field + ";|",
       {"'1xxxxxxxxx", "... (20000001 bytes)' in point '0,1xxx",
        "... (20000003 bytes)' of channel 'red'"}},
      {name + "#1:0,x;|",
       {"invalid level 'x' in point '0,x' of channel '" + std::string(39, 'r') +
        "... (5041 bytes)'"}},
  };
  for (const Case& c : cases) {
    warnings.clear();
    parse_curve_data(c.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_LT(warnings[0].size(), 250u);
    std::size_t at = 0;
    for (const std::string& piece : c.shown) {
      // Each search starts where the previous piece was found, so the pieces must also come in
      // this order.
      at = warnings[0].find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << " in " << warnings[0];
    }
  }
  // Short pieces stay whole.
  warnings.clear();
  parse_curve_data("red#1:0,3x;|");
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "parse_curve_data error: invalid level '3x' in point '0,3x' of channel "
                          "'red'"});
}

// Any text: no exception, four non-empty channels, and every record the one warning.
TEST_F(ParseCurveData, AnyTextIsRead) {
  using namespace std::string_view_literals;
  // The sv literal keeps the length, so the NUL inside does not end the alphabet; \xff adds a byte
  // that is never valid UTF-8.
  constexpr auto alphabet = "#:;,|0123456789 -+.\txgrainedblucompsite\0\xff"sv;
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Texts of 0 to 59 characters, drawn from separators, digits and the letters of the channel
    // names so that some get as far as the levels.
    for (std::size_t n = rng() % 60; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    CurveSet set;
    ASSERT_NO_THROW(set = parse_curve_data(text)) << text;
    for (const auto& channel : set) EXPECT_FALSE(channel.empty()) << text;
  }
  // Without at least one warning from all the rounds, the prefix check below would pass without
  // testing anything.
  ASSERT_FALSE(warnings.empty());
  for (const auto& w : warnings) ASSERT_EQ(w.rfind("parse_curve_data error: ", 0), 0u) << w;
}

}  // namespace
}  // namespace vireola::tone
