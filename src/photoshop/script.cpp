/*
 * Turns C++ strings, paths and numbers into JavaScript literals. Text is walked one UTF-8 sequence
 * at a time, so that escapes fall between characters and malformed bytes are caught. Paths take
 * the same route after a stricter check that rejects what the string form would replace. Doubles
 * are reduced to their shortest digits and an exponent, then laid out again by JavaScript's rules.
 */
#include "photoshop/script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vireola::photoshop {
namespace {

void append_unicode_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t n = 0;
  // The smallest code point that needs n bytes, used to reject overlong forms: C1 81 decodes to
  // 0x41, which is below 0x80 and belongs in one byte.
  unsigned min = 0;
  unsigned code = 0;
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, code = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, code = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, code = b0 & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, and the loop below can then read
  // its n bytes without passing the end.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string js_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_unicode_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      append_unicode_escape(out, 0xFFFD);
      // Moves on by one byte only, so a valid character right after a bad byte is kept. A text
      // ending in the cut-off pair E2 80 gives two replacement characters.
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source (E2 80 A8 / E2 80 A9).
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      append_unicode_escape(out, 0x2028u + (static_cast<unsigned char>(text[i + 2]) - 0xA8u));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string js_path(const std::filesystem::path& path) {
  // The generic form separates with "/"; on Windows it also turns each backslash into "/".
  std::u8string text;
  try {
    text = path.generic_u8string();
  } catch (const std::exception&) {
    // A Windows name holding half of a surrogate pair has no UTF-8 form.
    throw std::invalid_argument("a script path must be text, and this one has no UTF-8 form");
  }
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  // A replacement character would make the script name another file.
  if (!is_utf8(view)) {
    throw std::invalid_argument("a script path must be valid UTF-8: " + js_string(view));
  }
  return js_string(view);
}

// Stays in integer arithmetic: going through double would change the digits of values above 2^53.
std::string js_number(std::int64_t value) { return std::to_string(value); }

std::string js_number(double value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("a script number must be finite, got " +
                                detail::js_number_text(value));
  }
  return detail::js_number_text(value);
}

namespace detail {

std::string js_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Also catches -0, which compares equal to 0, and so drops its sign.
  if (value == 0) return "0";

  // Shortest round-trip digits, as "d.ddde+XX".
  char buf[64];
  // The sign is put back further down. Shortest scientific form needs at most 23 characters here
  // (17 digits, the point and an exponent such as e-308), so the buffer cannot run out.
  auto res = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
  // to_chars writes no terminator; the copy into a string supplies the one atoi relies on.
  std::string sci(buf, res.ptr);
  const auto e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exp10 = std::atoi(sci.c_str() + e_pos + 1);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // value = 0.digits * 10^n

  std::string out = value < 0 ? "-" : "";
  // k digits with the decimal point after the n-th. 1500 has digits 15 and n = 4, giving 1500;
  // 239.5 has 2395 and n = 3, giving 239.5; 0.05 has 5 and n = -1, giving 0.05. Outside these
  // ranges the exponent form is used: 1e21 has n = 22 and gives 1e+21, and 1e-7 has n = -6 and
  // gives 1e-7.
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  }
  return out;
}

}  // namespace detail

}  // namespace vireola::photoshop
