/*
 * Keeps the first libtiff error of a Messages object as text and swallows warnings, so a reader
 * can report the failure afterwards.
 */
#include "tone/tiff_support.h"

#include <cstdio>

namespace vireola::tone::tiff {

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* msgs = static_cast<Messages*>(user);
  if (msgs->first_error.empty()) {
    char text[512];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // libtiff's own format, checked by it
#endif
    std::vsnprintf(text, sizeof text, fmt, ap);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // The prefix is left out when the module is null, empty or just the file name.
    const bool named = module && *module && msgs->file_name != module;
    msgs->first_error = named ? std::string(module) + ": " + text : text;
  }
  // Non-zero tells libtiff the message is handled, so its global handler stays silent.
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace vireola::tone::tiff
