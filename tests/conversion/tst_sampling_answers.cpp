// Reading Photoshop's answers in the samplings stage, and the analysis zone: the worked
// examples and every refusal that ends the stage.
#include <gtest/gtest.h>

#include "conversion/stages/sampling_answers.h"

namespace vireola::conversion {
namespace {

TEST(SamplingAnswers, NumbersReadAsTheRunReadsThem) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> truncated;
    std::optional<std::int64_t> integer;
  } cases[] = {
      {"6000", 6000, 6000},
      {" 239.9 ", 239, std::nullopt},
      {"-7.8", -7, std::nullopt},
      {"+12", 12, 12},
      {"1e3", 1000, std::nullopt},
      {".5", 0, std::nullopt},
      {"5.", 5, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {"12px", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_truncated(c.text), c.truncated) << "'" << c.text << "'";
    EXPECT_EQ(read_integer(c.text), c.integer) << "'" << c.text << "'";
  }
}

TEST(SamplingAnswers, DocumentSizeAndImageBytesRecord) {
  struct Case {
    const char* answer;
    std::array<std::int64_t, 2> size;
    const char* record;
  } cases[] = {
      {"6000,4000,BitsPerChannelType.SIXTEEN", {6000, 4000}, "0.13"},
      {"1200.7,800,BitsPerChannelType.EIGHT", {1200, 800}, "0.01"},
      {"120000,100000,x", {120000, 100000}, "67.06"},
      {"", {0, 0}, "0.00"},
      {"6000", {0, 0}, "0.00"},
      {"wide,4000,x", {0, 0}, "0.00"},
  };
  for (const auto& c : cases) {
    const auto size = read_document_size(c.answer);
    EXPECT_EQ(size, c.size) << c.answer;
    EXPECT_EQ(image_size_record(size[0] * size[1] * 6),
              std::string("Image size (16-bit uncompressed): ") + c.record + " GB")
        << c.answer;
  }
}

TEST(SamplingAnswers, RefusedAnswersOfTheStopTable) {
  auto refusal = [](auto parse, const char* answer) -> std::string {
    try {
      parse(answer);
    } catch (const AnswerError& e) {
      return e.what();
    }
    return "accepted";
  };
  auto bounds = [](const char* a) { return parse_bounds(a); };
  auto bits = [](const char* a) { return parse_doc_bits(a); };
  auto rgb = [](const char* a) { return parse_mask_rgb(a); };
  auto corners = [](const char* a) { return parse_corners(a); };
  struct Case {
    std::string got;
    const char* expected;  // "accepted", or the start of the fault's text
  } cases[] = {
      {refusal(bounds, "120,80,460,300"), "accepted"},
      {refusal(bounds, "120.5, 80 ,460,300.9"), "accepted"},
      {refusal(bounds, "120,80,460"), "Invalid bounds format"},
      {refusal(bounds, "120,80,460,300,7"), "Invalid bounds format"},
      {refusal(bounds, "120,80,,300"), "not a number: ''"},
      {refusal(bounds, ""), "not a number: ''"},
      {refusal(bits, "6000,4000,BitsPerChannelType.SIXTEEN"), "accepted"},
      {refusal(bits, "6000,4000"), "no bit depth"},
      {refusal(bits, "6000,tall,BitsPerChannelType.EIGHT"), "not a number: 'tall'"},
      {refusal(bits, ""), "not a number: ''"},
      {refusal(rgb, "231,142,96"), "accepted"},
      {refusal(rgb, "231,142"), "Invalid mask RGB format"},
      {refusal(rgb, "231,142,96,0"), "Invalid mask RGB format"},
      {refusal(rgb, "231.0,142,96"), "not an integer: '231.0'"},
      {refusal(rgb, ""), "not an integer: ''"},
      {refusal(corners, "100,120;1100,100;1080,900;90,880"), "accepted"},
      {refusal(corners, "100,120;1100,100;1080,900"), "Expected 4 points"},
      {refusal(corners, "1,1;2,2;3,3;4,4;5,5"), "Expected 4 points"},
      {refusal(corners, "100,120;1100;1080,900;90,880"), "not a point: '1100'"},
      {refusal(corners, "100,120;1100,1.5;1080,900;90,880"), "not a point: '1100,1.5'"},
      {refusal(corners, ""), "not a point: ''"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.rfind(c.expected, 0), 0u) << c.got;

  EXPECT_EQ(parse_bounds("120.5, 80 ,460,300.9"), (std::array<std::int64_t, 4>{120, 80, 460, 300}));
  EXPECT_EQ(parse_doc_bits("6000,4000, BitsPerChannelType.EIGHT ,x"), "BitsPerChannelType.EIGHT");
  EXPECT_EQ(parse_mask_rgb(" 231, +142,96"), (std::array<int, 3>{231, 142, 96}));
}

TEST(SamplingAnswers, SamplerCountIsTheTextAfterTheLastBar) {
  struct Case {
    const char* answer;
    const char* count;
  } cases[] = {
      {"colorSamplerTool|r.tif|4", "4"},
      {"colorSamplerTool|roll|7|frame.tif|3", "3"},
      {"colorSamplerTool|r.tif|", ""},
      {"5", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(sampler_count_text(c.answer), c.count) << c.answer;
}

TEST(SamplingAnswers, ZoneFromTheFourCorners) {
  struct Case {
    std::vector<Corner> corners;
    std::int64_t safety;
    Zone zone;
  } cases[] = {
      // The worked example: spans 1010 and 800, centre (592.5, 500).
      {{{100, 120}, {1100, 100}, {1080, 900}, {90, 880}}, 5, {105, 125, 1075, 875}},
      {{{100, 100}, {1100, 100}, {1100, 900}, {100, 900}}, 5, {105, 105, 1095, 895}},
      // Spans below 200 px: no margin.
      {{{10, 10}, {150, 12}, {148, 90}, {12, 88}}, 0, {12, 12, 148, 88}},
      {{{0, 0}, {199, 0}, {199, 199}, {0, 199}}, 0, {0, 0, 199, 199}},
      {{{0, 0}, {200, 0}, {200, 50}, {0, 50}}, 1, {1, 1, 199, 49}},
      // The corners in any order; a crossed order still finds each side's innermost corner.
      {{{1080, 900}, {90, 880}, {1100, 100}, {100, 120}}, 5, {105, 125, 1075, 875}},
      // Corners pulled past each other: the innermost on each side still bound at least a pixel.
      {{{0, 0}, {2, 0}, {2, 400}, {0, 400}}, 2, {0, 2, 2, 398}},
      // Two corners on the centre (200, 200) move toward lower values, by the margin of 2.
      {{{0, 0}, {400, 0}, {200, 400}, {200, 400}}, 2, {198, 2, 398, 398}},
      {{{0, 0}, {0, 400}, {400, 200}, {400, 200}}, 2, {2, 198, 398, 398}},
      // Moved corners that land on the centre count as left and as top: (50, 50) with no margin,
      // x 204 pulled by 2 onto the centre 202.
      {{{0, 0}, {100, 0}, {50, 100}, {50, 100}}, 0, {50, 0, 100, 100}},
      {{{0, 0}, {0, 100}, {100, 50}, {100, 50}}, 0, {0, 50, 100, 100}},
      {{{0, 0}, {400, 0}, {204, 400}, {204, 400}}, 2, {202, 2, 398, 398}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safety_margin(c.corners), c.safety);
    const Zone z = compute_zone(c.corners);
    EXPECT_EQ(z, c.zone) << z.x << "," << z.y << "," << z.x2 << "," << z.y2;
  }
  const Zone example = compute_zone({{100, 120}, {1100, 100}, {1080, 900}, {90, 880}});
  EXPECT_EQ(example.w(), 970);
  EXPECT_EQ(example.h(), 750);

  // Four corners on one vertical line: no right-hand corner.
  EXPECT_THROW(compute_zone({{100, 100}, {100, 300}, {100, 500}, {100, 700}}), AnswerError);
  // A coordinate on the centre counts as lower: two corners on the centre line, none below.
  EXPECT_THROW(compute_zone({{0, 10}, {10, 10}, {0, 10}, {10, 10}}), AnswerError);
}

}  // namespace
}  // namespace vireola::conversion
