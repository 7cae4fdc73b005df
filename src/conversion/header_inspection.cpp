#include "conversion/header_inspection.h"

#include <lcms2.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "conversion/image_header.h"
#include "core/log_file.h"

namespace vireola::conversion {
namespace {

namespace fs = std::filesystem;
namespace ih = image_header;

// ---- profile description (LittleCMS) ----

struct LcmsContext {
  std::string first_error;
};

void on_lcms_error(cmsContext context, cmsUInt32Number, const char* text) {
  auto* ctx = static_cast<LcmsContext*>(cmsGetContextUserData(context));
  if (ctx && ctx->first_error.empty() && text) ctx->first_error = text;
}

struct ContextFree {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};

// White space as Python's str.strip() sees it.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::u32string code_points(const wchar_t* text) {
  std::u32string out;
  for (const wchar_t* p = text; *p; ++p) {
    char32_t c = static_cast<char32_t>(*p);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
        ++p;
      }
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    out.push_back(c);
  }
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- the inspection ----

class Inspection {
 public:
  explicit Inspection(const fs::path& file) : file_(file) {}

  HeaderInfo run() {
    std::optional<ih::Profile> icc;
    bool found = false;
    try {
      auto header = ih::open_image(file_);
      info_.mode = header.mode;
      icc = std::move(header.icc);
      found = true;
    } catch (const ih::HeaderError& e) {
      record(std::string("Embedded profile not read by Pillow: ") + e.what());
    }
    if (!found) {
      try {
        auto page = ih::read_tiff_first_page(file_);
        info_.mode = ih::photometric_mode(page.photometric);
        icc = std::move(page.icc);
        found = true;
      } catch (const ih::HeaderError& e) {
        record(std::string("Embedded profile not read (check skipped): ") + e.what());
      }
    }
    if (!found) info_.mode = ih::psd_header_mode(first_bytes(26));

    if (icc && (!icc->bytes.empty() || !icc->error.empty())) {
      try {
        if (!icc->error.empty()) throw std::runtime_error(icc->error);
        info_.icc_name = detail::profile_description(icc->bytes);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        record(std::string("Embedded profile name not read (check skipped): ") + e.what());
      }
    }
    return std::move(info_);
  }

 private:
  void record(std::string message) {
    logfile::info(message);
    info_.records.push_back(std::move(message));
  }

  // Up to `n` bytes from the start of the file; none when it cannot be opened or read.
  std::vector<std::uint8_t> first_bytes(std::size_t n) const {
#ifdef _WIN32
    std::FILE* f = _wfopen(file_.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(file_.c_str(), "rb");
#endif
    if (!f) return {};
    std::vector<std::uint8_t> out(n);
    out.resize(std::fread(out.data(), 1, n, f));
    std::fclose(f);
    return out;
  }

  const fs::path& file_;
  HeaderInfo info_;
};

}  // namespace

HeaderInfo inspect_file_header(const fs::path& file_to_open) {
  return Inspection(file_to_open).run();
}

namespace detail {

std::string profile_description(const std::vector<std::uint8_t>& bytes) {
  LcmsContext errors;
  std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextFree> context(
      cmsCreateContext(nullptr, &errors));
  if (!context) throw std::bad_alloc();
  cmsSetLogErrorHandlerTHR(context.get(), on_lcms_error);
  std::unique_ptr<void, ProfileClose> profile(cmsOpenProfileFromMemTHR(
      context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) {
    std::string why = "cannot open profile from string";
    if (!errors.first_error.empty()) why += " (" + errors.first_error + ")";
    throw std::runtime_error(why);
  }
  // Only the English entry of the description, as the imaging library asks for it.
  if (!cmsIsTag(profile.get(), cmsSigProfileDescriptionTag)) return "";
  const auto* mlu =
      static_cast<const cmsMLU*>(cmsReadTag(profile.get(), cmsSigProfileDescriptionTag));
  if (!mlu) return "";
  const cmsUInt32Number size = cmsMLUgetWide(mlu, "en", cmsNoCountry, nullptr, 0);
  if (size == 0) return "";
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  cmsMLUgetWide(mlu, "en", cmsNoCountry, text.data(), size);
  text.back() = L'\0';

  const std::u32string points = code_points(text.data());
  std::size_t begin = 0, end = points.size();
  while (begin < end && is_space(points[begin])) ++begin;
  while (end > begin && is_space(points[end - 1])) --end;
  return utf8(std::u32string_view(points).substr(begin, end - begin));
}

}  // namespace detail
}  // namespace vireola::conversion
