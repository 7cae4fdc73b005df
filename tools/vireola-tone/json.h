#pragma once
// Just enough JSON for the tool: objects, arrays and integers in, point lists out.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tone/curves.h"

namespace vireola::tone_tool {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
  std::variant<long long, std::string, JsonArray, JsonObject> value;
};

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one JSON value (objects, arrays, strings without escapes beyond \" and \\, and
// integers); anything else, or trailing text, throws JsonError with the offset.
JsonValue parse_json(std::string_view text);

// [[x, y], ...] as a curve point list; throws JsonError naming `what` otherwise.
tone::CurvePoints to_points(const JsonValue& v, const std::string& what);

std::string to_json(const tone::CurvePoints& points);

}  // namespace vireola::tone_tool
