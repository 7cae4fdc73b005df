/*
 * Reads JSON text by recursive descent into a tree of values, turns such a tree into curve points,
 * and writes points back as text. One cursor moves through the input: value() picks a reader from
 * the next character, and arrays and objects call value() again for their contents. The parser
 * checks syntax only; to_points() checks the shape afterwards. Both report failure by throwing
 * JsonError.
 */
#include "json.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace vireola::tone_tool {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  JsonValue document() {
    JsonValue v = value(0);
    skip();
    if (pos_ != s_.size()) fail("unexpected text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw JsonError("invalid JSON at offset " + std::to_string(pos_) + ": " + why);
  }
  // The cast matters because std::isspace is undefined for negative char values, which bytes above
  // 127 can be.
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool eat(char c) {
    skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail(std::string("expected '") + c + "'");
  }

  JsonValue value(int depth) {
    // Bounds the recursion so that hostile nesting cannot exhaust the stack. The outermost value
    // has depth 0, so 65 nested arrays parse, and a value inside the 65th fails.
    if (depth > 64) fail("nested too deeply");
    skip();
    if (pos_ >= s_.size()) fail("unexpected end of input");
    const char c = s_[pos_];
    if (c == '[') return JsonValue{array(depth)};
    if (c == '{') return JsonValue{object(depth)};
    if (c == '"') return JsonValue{string()};
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return JsonValue{integer()};
    fail("expected an array, an object, a string or an integer");
  }

  JsonArray array(int depth) {
    expect('[');
    JsonArray out;
    if (eat(']')) return out;
    do {
      // After a comma a value is required, so "[1,]" fails here on the bracket.
      out.push_back(value(depth + 1));
    } while (eat(','));
    expect(']');
    return out;
  }

  JsonObject object(int depth) {
    expect('{');
    JsonObject out;
    if (eat('}')) return out;
    do {
      skip();
      std::string key = string();
      expect(':');
      // Checked before inserting, since emplace would silently keep the first value.
      if (out.count(key)) fail("duplicate key \"" + key + "\"");
      out.emplace(std::move(key), value(depth + 1));
    } while (eat(','));
    expect('}');
    return out;
  }

  // Does not skip whitespace, so callers must already stand on the opening quote. Bytes other than
  // the backslash are copied unchanged, raw line breaks included.
  std::string string() {
    if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\\')) {
          fail("unsupported escape in a string");
        }
        c = s_[pos_++];
      }
      out += c;
    }
    if (pos_ >= s_.size()) fail("unterminated string");
    ++pos_;
    return out;
  }

  // The caller has seen a minus sign or a digit at the cursor. Leading zeros pass: "007" gives 7.
  long long integer() {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) {
      fail("levels must be whole numbers");
    }
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
    if (ec != std::errc() || ptr != s_.data() + pos_) {
      // Reached for a lone "-" or a number too big for long long; stepping back makes the reported
      // offset point at its start.
      pos_ = start;
      fail("invalid integer");
    }
    return v;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

JsonValue parse_json(std::string_view text) { return Parser(text).document(); }

tone::CurvePoints to_points(const JsonValue& v, const std::string& what) {
  const auto* list = std::get_if<JsonArray>(&v.value);
  if (!list) throw JsonError(what + " must be an array of [x, y] pairs");
  tone::CurvePoints out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto* pair = std::get_if<JsonArray>(&(*list)[i].value);
    if (!pair || pair->size() != 2) {
      throw JsonError(what + "[" + std::to_string(i) + "] must be a pair [x, y]");
    }
    int xy[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const auto* n = std::get_if<long long>(&(*pair)[static_cast<std::size_t>(k)].value);
      // The range test must precede the narrowing cast below. Order and duplicate x values are not
      // checked.
      if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        throw JsonError(what + "[" + std::to_string(i) + "] must hold two integers");
      }
      xy[k] = static_cast<int>(*n);
    }
    out.push_back({xy[0], xy[1]});
  }
  return out;
}

// Points (0, 0) and (255, 250) give "[[0, 0], [255, 250]]"; an empty list gives "[]".
std::string to_json(const tone::CurvePoints& points) {
  std::string out = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) out += ", ";
    out += "[" + std::to_string(points[i].x) + ", " + std::to_string(points[i].y) + "]";
  }
  return out + "]";
}

}  // namespace vireola::tone_tool
