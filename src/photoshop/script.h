#pragma once
// The one way values enter a script text sent to Photoshop.
//
// Script texts are fixed templates written in the code; every value that is not part of the
// template (a layer name, a file path, a document id, a curve level) is pasted in through one of
// these helpers, which return the text of a valid JavaScript literal. A value can therefore never
// end a string early, start a new statement or comment out the rest of the script, whatever
// characters it holds.
//
// Ordinary values come out as a person would write them by hand:
//   js_string("WHITE BALANCE")        -> "WHITE BALANCE"      (with the double quotes)
//   js_path("C:\\scans\\roll 7.tif")  -> "C:/scans/roll 7.tif"
//   js_number(57)                     -> 57
//   js_number(239.5)                  -> 239.5
// Qt-free, so the Windows checks build it too.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace vireola::photoshop {

// A double-quoted JavaScript string literal holding `text` (UTF-8). Backslash, double quote,
// control characters, and the line separators U+2028/U+2029 are escaped; any other character
// stays as it is. Bytes that are not valid UTF-8 become U+FFFD.
std::string js_string(std::string_view text);

// A path as a string literal with forward slashes (the form Photoshop's File object takes on
// every platform), UTF-8. A path that is not valid text (bytes that are no UTF-8 on Linux, half
// of a surrogate pair on Windows) throws std::invalid_argument: replaced characters would name
// another file.
std::string js_path(const std::filesystem::path& path);

// A number literal: integers in plain decimal, other values in JavaScript's own shortest form
// (what Number.prototype.toString gives). NaN and infinities have no literal form: they throw
// std::invalid_argument, because a script computed from one would act on nonsense.
std::string js_number(double value);
std::string js_number(std::int64_t value);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, std::int64_t>)
std::string js_number(T value) {
  if constexpr (std::is_signed_v<T>) {
    return js_number(static_cast<std::int64_t>(value));
  } else {
    return std::to_string(value);
  }
}

namespace detail {
// JavaScript's Number-to-text rule for any double, NaN and infinities included ("NaN",
// "Infinity", "-Infinity"); -0 gives "0".
std::string js_number_text(double value);
}  // namespace detail

}  // namespace vireola::photoshop
