// libFuzzer target: parse_curve_data on any text never throws and always gives four lists.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tone/curves.h"
#include "tone/warnings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    vireola::tone::set_warning_sink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const auto set =
      vireola::tone::parse_curve_data(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& channel : set) {
    if (channel.empty()) std::abort();
  }
  return 0;
}
