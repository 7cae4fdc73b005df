#pragma once
// Script texts are raw-string templates with placeholders such as __ZONE_X__; the values that
// replace them are the texts the escaping helpers of photoshop/script.h return, and nothing else.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vireola::conversion {

// `text` with every occurrence of each placeholder replaced by its value. A placeholder the
// template lacks is a programming error (std::logic_error).
inline std::string fill_template(
    std::string_view text, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out(text);
  for (const auto& [placeholder, value] : values) {
    std::size_t at = out.find(placeholder);
    if (at == std::string::npos) {
      throw std::logic_error("script template without " + std::string(placeholder));
    }
    for (; at != std::string::npos; at = out.find(placeholder, at + value.size())) {
      out.replace(at, placeholder.size(), value);
    }
  }
  return out;
}

}  // namespace vireola::conversion
