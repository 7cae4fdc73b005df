#pragma once
// What every libtiff reader here needs: the first error libtiff reports kept as text (warnings
// dropped), and owners that close the file and free the open options.

#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <string>

namespace vireola::tone::tiff {

struct Messages {
  std::string file_name;  // libtiff names the file as the "module" of some messages
  std::string first_error;
};

// Handlers for TIFFOpenOptionsSetErrorHandlerExtR / ...WarningHandlerExtR; `user` of the error
// handler is a Messages.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap);
int on_warning(TIFF*, void*, const char*, const char*, va_list);

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using OptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsFree>;

}  // namespace vireola::tone::tiff
