// vireola-header FILE: the file header inspection of FILE as one JSON object,
//
//   {"mode": "RGB", "icc": "sRGB IEC61966-2.1", "records": []}
//
// with the information records the inspection wrote, in order. Exit status 0 whatever the file
// holds (an unreadable file is a finding, not an error); 2 on a wrong command line.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "conversion/header_inspection.h"

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))) return 0;
  if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))) return 0;
  return n;
}

// A JSON string literal; bytes that are not UTF-8 (a file name can hold any) become U+FFFD.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const std::size_t n = utf8_length(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      s.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vireola-header FILE\n";
    return 2;
  }
  try {
    const auto info = vireola::conversion::inspect_file_header(std::filesystem::path(argv[1]));
    std::string out = "{\"mode\": " + json_string(info.mode) +
                      ", \"icc\": " + json_string(info.icc_name) + ", \"records\": [";
    for (std::size_t i = 0; i < info.records.size(); ++i) {
      if (i) out += ", ";
      out += json_string(info.records[i]);
    }
    std::cout << out << "]}\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vireola-header: error: " << e.what() << "\n";
    return 1;
  }
}
