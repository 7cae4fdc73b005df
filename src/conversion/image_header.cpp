#include "conversion/image_header.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "core/path_text.h"
#include "tone/tiff_support.h"

namespace vireola::conversion::image_header {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw HeaderError("cannot identify image file '" + path_text(file) + "' (" + why + ")");
}

// Opening and reading errors read as the Python library's own (errno, text, file name).
[[noreturn]] void io_error(const fs::path& file, int err) {
  throw HeaderError("[Errno " + std::to_string(err) + "] " + std::generic_category().message(err) +
                    ": '" + path_text(file) + "'");
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr open_file(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) io_error(file, EISDIR);
#ifdef _WIN32
  FilePtr f(_wfopen(file.c_str(), L"rb"));
#else
  FilePtr f(std::fopen(file.c_str(), "rb"));
#endif
  if (!f) io_error(file, errno);
  return f;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

Profile oversized_profile(std::uint64_t size) {
  return {{},
          "the profile of " + std::to_string(size) + " bytes is larger than " +
              std::to_string(MAX_ICC_BYTES) + " bytes"};
}

Profile take_profile(const std::uint8_t* data, std::size_t size) {
  if (size > MAX_ICC_BYTES) return oversized_profile(size);
  return {{data, data + size}, {}};
}

// ---- TIFF (libtiff) ----

using TiffMessages = tone::tiff::Messages;
using tone::tiff::TiffPtr;

// Opens the first directory. Strip and tile tables are loaded only on demand ("O"), so their
// declared sizes never matter here; no single allocation may exceed the profile limit by much.
TiffPtr open_tiff(const fs::path& file, TiffMessages& msgs) {
  tone::tiff::OptionsPtr opts(TIFFOpenOptionsAlloc());
  if (!opts) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tone::tiff::on_error, &msgs);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tone::tiff::on_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(MAX_ICC_BYTES + 4096));
  msgs.file_name = path_text(file);
#ifdef _WIN32
  TiffPtr tif(TIFFOpenWExt(file.c_str(), "rO", opts.get()));
#else
  TiffPtr tif(TIFFOpenExt(file.c_str(), "rO", opts.get()));
#endif
  return tif;
}

std::optional<Profile> tiff_profile(TIFF* t) {
  std::uint32_t count = 0;
  void* data = nullptr;
  if (!TIFFGetField(t, TIFFTAG_ICCPROFILE, &count, &data) || !data) return std::nullopt;
  return take_profile(static_cast<const std::uint8_t*>(data), count);
}

bool extras_are(const std::vector<std::uint16_t>& extra, std::initializer_list<int> want) {
  return std::equal(extra.begin(), extra.end(), want.begin(), want.end(),
                    [](std::uint16_t a, int b) { return a == b; });
}

// The imaging library's names for TIFF layouts; "" for a layout it does not open. `bps` holds
// for every sample.
std::string tiff_mode(bool big_endian, int photo, int format, int fill, int bps, int spp,
                      const std::vector<std::uint16_t>& extra) {
  const bool plain = extra.empty();
  const bool any_fill = fill == 1 || fill == 2;
  if (format == 1) {
    switch (photo) {
      case 0:  // WhiteIsZero
      case 1:  // BlackIsZero
        if (spp == 1 && plain) {
          if (bps == 1) return any_fill ? "1" : "";
          if (bps == 2 || bps == 4 || bps == 8) return any_fill ? "L" : "";
          if (bps == 12) return !big_endian && photo == 1 && fill == 1 ? "I;16" : "";
          if (bps == 16) {
            if (!big_endian && (fill == 1 || (photo == 1 && fill == 2))) return "I;16";
            return big_endian && photo == 1 && fill == 1 ? "I;16B" : "";
          }
          if (bps == 32) return !big_endian && photo == 1 && fill == 1 ? "I" : "";
        }
        if (photo == 1 && fill == 1 && bps == 8 && spp == 2 && extras_are(extra, {2})) return "LA";
        return "";
      case 2:  // RGB
        if (bps == 8 && spp == 3 && plain) return any_fill ? "RGB" : "";
        if (fill != 1) return "";
        if (bps == 8) {
          if (spp == 4) {
            if (extras_are(extra, {0})) return "RGB";
            if (plain || extras_are(extra, {1}) || extras_are(extra, {2}) ||
                extras_are(extra, {999})) {
              return "RGBA";
            }
          }
          if (spp == 5) {
            if (extras_are(extra, {0, 0})) return "RGB";
            if (extras_are(extra, {1, 0}) || extras_are(extra, {2, 0})) return "RGBA";
          }
          if (spp == 6) {
            if (extras_are(extra, {0, 0, 0})) return "RGB";
            if (extras_are(extra, {1, 0, 0}) || extras_are(extra, {2, 0, 0})) return "RGBA";
          }
        }
        if (bps == 16) {
          if (spp == 3 && plain) return "RGB";
          if (spp == 4) {
            if (extras_are(extra, {0})) return "RGB";
            if (plain || extras_are(extra, {1}) || extras_are(extra, {2})) return "RGBA";
          }
        }
        return "";
      case 3:  // palette
        if (spp == 1 && plain && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) {
          return any_fill ? "P" : "";
        }
        if (bps == 8 && spp == 2 && fill == 1) {
          if (extras_are(extra, {0})) return "P";
          if (extras_are(extra, {2})) return "PA";
        }
        return "";
      case 5:  // separated
        if (fill != 1) return "";
        if (bps == 8 && ((spp == 4 && plain) || (spp == 5 && extras_are(extra, {0})) ||
                         (spp == 6 && extras_are(extra, {0, 0})))) {
          return "CMYK";
        }
        return bps == 16 && spp == 4 && plain ? "CMYK" : "";
      case 6:  // YCbCr, decoded to RGB
        if (fill != 1 || bps != 8 || !plain) return "";
        return spp == 1 ? "L" : spp == 3 ? "RGB" : "";
      case 8:  // CIE L*a*b*
        return fill == 1 && bps == 8 && spp == 3 && plain ? "LAB" : "";
      default:
        return "";
    }
  }
  if (spp != 1 || !plain || fill != 1) return "";
  if (format == 2 && photo == 1) return bps == 8 ? "L" : (bps == 16 || bps == 32) ? "I" : "";
  if (format == 3 && (photo == 0 || photo == 1) && bps == 32) return "F";
  return "";
}

bool known_compression(int c) {
  static constexpr std::array<int, 17> known = {
      1, 2, 3, 4, 5, 6, 7, 8, 32771, 32773, 32809, 32946, 34676, 34677, 34925, 50000, 50001};
  return std::find(known.begin(), known.end(), c) != known.end();
}

ImageHeader open_tiff_image(const fs::path& file) {
  TiffMessages msgs;
  TiffPtr tif = open_tiff(file, msgs);
  if (!tif)
    refuse(file, msgs.first_error.empty() ? "no readable TIFF directory" : msgs.first_error);
  TIFF* t = tif.get();

  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)) {
    refuse(file, "missing dimensions");
  }
  if (width == 0 || height == 0) refuse(file, "the image has no pixels");

  std::uint16_t compression = 1, fill = 1, format = 1, bps = 1, spp = 1;
  std::uint16_t photo = 0;  // a missing tag reads as WhiteIsZero, as in the imaging library
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_values = nullptr;
  std::vector<std::uint16_t> extra;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_values) && extra_values) {
    extra.assign(extra_values, extra_values + extra_count);
  }

  if (!known_compression(compression)) {
    refuse(file, "unknown compression " + std::to_string(compression));
  }
  if (compression == COMPRESSION_OJPEG) photo = PHOTOMETRIC_YCBCR;
  if (spp > 6) refuse(file, "invalid value for samples per pixel");

  ImageHeader out;
  out.mode = tiff_mode(TIFFIsBigEndian(t) != 0, photo, format, fill, bps, spp, extra);
  if (out.mode.empty()) {
    refuse(file, "unknown pixel mode: photometric " + std::to_string(photo) + ", " +
                     std::to_string(spp) + " x " + std::to_string(bps) + " bits, sample format " +
                     std::to_string(format));
  }
  if (out.mode == "P" || out.mode == "PA") {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) refuse(file, "missing colour map");
  }
  out.icc = tiff_profile(t);
  return out;
}

// ---- JPEG (libjpeg) ----

struct JpegContext {
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  std::vector<std::uint8_t> segment;
  std::vector<std::vector<std::uint8_t>> icc_chunks;
  bool icc_overflow = false;
};

struct JpegFrame {
  int precision = 0;
  int components = 0;
};

void on_jpeg_error(j_common_ptr cinfo) {
  auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}
void on_jpeg_message(j_common_ptr) {}

int next_jpeg_byte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return 0;
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// APP2 segments: the ICC chunks are kept, 255 at most (a chunk count is one byte, so a longer
// list can never be complete).
boolean read_app2(j_decompress_ptr cinfo) {
  auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
  const int hi = next_jpeg_byte(cinfo);
  const int lo = next_jpeg_byte(cinfo);
  const int length = (hi << 8 | lo) - 2;
  ctx->segment.clear();
  for (int i = 0; i < length; ++i)
    ctx->segment.push_back(static_cast<std::uint8_t>(next_jpeg_byte(cinfo)));
  static constexpr char tag[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
  if (ctx->segment.size() >= sizeof tag && std::memcmp(ctx->segment.data(), tag, sizeof tag) == 0) {
    if (ctx->icc_chunks.size() < 255) {
      ctx->icc_chunks.push_back(ctx->segment);
    } else {
      ctx->icc_overflow = true;
    }
  }
  return TRUE;
}

// Reads the markers up to the first scan. Kept free of objects with destructors: libjpeg leaves
// it by longjmp on an error.
bool read_jpeg_frame(std::FILE* f, JpegContext& ctx, JpegFrame& frame) {
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&ctx.err);
  ctx.err.error_exit = on_jpeg_error;
  ctx.err.output_message = on_jpeg_message;
  cinfo.client_data = &ctx;
  if (setjmp(ctx.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.client_data = &ctx;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, read_app2);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  frame.precision = cinfo.data_precision;
  frame.components = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

ImageHeader open_jpeg(const fs::path& file, std::FILE* f) {
  JpegContext ctx;
  ctx.segment.reserve(65535);
  JpegFrame frame;
  if (!read_jpeg_frame(f, ctx, frame)) refuse(file, ctx.message);
  if (frame.precision != 8) {
    refuse(file, "cannot handle " + std::to_string(frame.precision) + "-bit layers");
  }
  ImageHeader out;
  switch (frame.components) {
    case 1:
      out.mode = "L";
      break;
    case 3:
      out.mode = "RGB";
      break;
    case 4:
      out.mode = "CMYK";
      break;
    default:
      refuse(file, "cannot handle " + std::to_string(frame.components) + "-layer images");
  }
  auto& chunks = ctx.icc_chunks;
  if (!chunks.empty()) {
    // Chunks in the order of their sequence numbers; a set whose count does not match is no
    // profile at all.
    std::sort(chunks.begin(), chunks.end());
    if (chunks.front().size() < 14) refuse(file, "broken ICC profile chunk");
    out.icc.reset();
    if (!ctx.icc_overflow && chunks.front()[13] == chunks.size()) {
      Profile p;
      for (const auto& c : chunks) p.bytes.insert(p.bytes.end(), c.begin() + 14, c.end());
      out.icc = std::move(p);
    }
  }
  return out;
}

// ---- PNG (libpng) ----

struct PngContext {
  char message[256] = {};
};

struct PngFrame {
  int bit_depth = 0;
  int color_type = 0;
  std::vector<std::uint8_t> icc;
  bool has_icc = false;
};

void on_png_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", msg);
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// Reads the chunks up to the first image data. Kept free of objects with destructors: libpng
// leaves it by longjmp on an error.
bool read_png_frame(std::FILE* f, PngContext& ctx, PngFrame& frame) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (!png) {
    std::snprintf(ctx.message, sizeof ctx.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_benign_errors(png, 1);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, MAX_ICC_BYTES);
  png_init_io(png, f);
  png_read_info(png, info);
  frame.bit_depth = png_get_bit_depth(png, info);
  frame.color_type = png_get_color_type(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile) {
    frame.has_icc = true;
    frame.icc.assign(profile, profile + length);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

ImageHeader open_png(const fs::path& file, std::FILE* f) {
  PngContext ctx;
  PngFrame frame;
  if (!read_png_frame(f, ctx, frame)) refuse(file, ctx.message);
  ImageHeader out;
  const int depth = frame.bit_depth;
  switch (frame.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      out.mode = depth == 1 ? "1" : depth == 16 ? "I;16" : "L";
      break;
    case PNG_COLOR_TYPE_RGB:
      out.mode = "RGB";
      break;
    case PNG_COLOR_TYPE_PALETTE:
      out.mode = "P";
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // 16-bit grey with alpha has no two-band mode of that depth there.
      out.mode = depth == 16 ? "RGBA" : "LA";
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      out.mode = "RGBA";
      break;
    default:
      refuse(file, "unknown colour type " + std::to_string(frame.color_type));
  }
  if (frame.has_icc) out.icc = Profile{std::move(frame.icc), {}};
  return out;
}

// ---- Photoshop document (version 1) ----

// Reads as the imaging library's file object does: a read past the end comes back short, a
// seek may pass the end, and a number read from too few bytes is an error.
class PsdStream {
 public:
  PsdStream(const fs::path& file, std::FILE* f, std::uint64_t size)
      : file_(file), f_(f), size_(size) {}

  std::uint64_t pos() const { return pos_; }
  std::uint64_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  void seek(std::uint64_t pos) { pos_ = pos; }
  // Skips what a read of `n` bytes would return; returns that count.
  std::uint64_t skip(std::uint64_t n) {
    const std::uint64_t got = std::min(n, remaining());
    pos_ += got;
    return got;
  }
  std::vector<std::uint8_t> read(std::size_t n) {
    std::vector<std::uint8_t> out(
        static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining())));
    if (!out.empty()) {
      if (fseek_to(pos_) != 0 || std::fread(out.data(), 1, out.size(), f_) != out.size()) {
        io_error(file_, errno != 0 ? errno : EIO);
      }
      pos_ += out.size();
    }
    return out;
  }
  std::uint8_t u8(const char* what) { return number(1, what)[0]; }
  std::uint16_t u16(const char* what) { return be16(number(2, what).data()); }
  std::uint32_t u32(const char* what) { return be32(number(4, what).data()); }

 private:
  std::vector<std::uint8_t> number(std::size_t n, const char* what) {
    auto bytes = read(n);
    if (bytes.size() < n) refuse(file_, std::string("truncated ") + what);
    return bytes;
  }
  int fseek_to(std::uint64_t pos) {
#ifdef _WIN32
    return _fseeki64(f_, static_cast<long long>(pos), SEEK_SET);
#else
    return fseeko(f_, static_cast<off_t>(pos), SEEK_SET);
#endif
  }

  const fs::path& file_;
  std::FILE* f_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

struct PsdMode {
  int psd_mode;
  int bits;
  const char* mode;
  int channels;  // channels the mode needs
};
constexpr PsdMode PSD_MODES[] = {
    {0, 1, "1", 1},    {0, 8, "L", 1}, {1, 8, "L", 1}, {2, 8, "P", 1},   {3, 8, "RGB", 3},
    {4, 8, "CMYK", 4}, {7, 8, "L", 1}, {8, 8, "L", 1}, {9, 8, "LAB", 3},
};

ImageHeader open_psd(const fs::path& file, std::FILE* f, std::uint64_t size) {
  PsdStream in(file, f, size);
  const auto head = in.read(26);
  if (head.size() < 26 || std::memcmp(head.data(), "8BPS", 4) != 0 || be16(&head[4]) != 1) {
    refuse(file, "not a PSD file");
  }
  const int channels = be16(&head[12]);
  const int bits = be16(&head[22]);
  const int psd_mode = be16(&head[24]);
  const auto* entry =
      std::find_if(std::begin(PSD_MODES), std::end(PSD_MODES),
                   [&](const PsdMode& m) { return m.psd_mode == psd_mode && m.bits == bits; });
  if (entry == std::end(PSD_MODES)) {
    refuse(file, "unsupported Photoshop colour mode " + std::to_string(psd_mode) + " at " +
                     std::to_string(bits) + " bits per channel");
  }
  ImageHeader out;
  out.mode = entry->mode;
  std::uint64_t planes = static_cast<std::uint64_t>(entry->channels);
  if (planes > static_cast<std::uint64_t>(channels)) refuse(file, "not enough channels");
  if (out.mode == "RGB" && channels == 4) {
    out.mode = "RGBA";
    planes = 4;
  }
  const std::uint64_t height = be32(&head[14]);
  if (height == 0 || be32(&head[18]) == 0) refuse(file, "the image has no pixels");

  in.skip(in.u32("colour mode data"));

  const std::uint64_t resources = in.u32("image resources");
  const std::uint64_t end = in.pos() + resources;
  while (resources != 0 && in.pos() < end) {
    in.skip(4);  // signature
    const int id = in.u16("image resource");
    const std::uint64_t name = in.skip(in.u8("image resource name"));
    if ((name & 1) == 0) in.skip(1);
    const std::uint64_t declared = in.u32("image resource");
    std::uint64_t got = 0;
    if (id == 1039) {  // ICC profile
      if (std::min(declared, in.remaining()) > MAX_ICC_BYTES) {
        got = in.skip(declared);
        out.icc = oversized_profile(got);
      } else {
        auto bytes = in.read(static_cast<std::size_t>(declared));
        got = bytes.size();
        out.icc = Profile{std::move(bytes), {}};
      }
    } else {
      got = in.skip(declared);
    }
    if (got & 1) in.skip(1);
  }

  const std::uint64_t layers = in.u32("layer and mask information");
  if (layers != 0) {
    const std::uint64_t layers_end = in.pos() + layers;
    in.u32("layer information");
    in.seek(layers_end);
  }

  // The image data's compression and, for PackBits, its table of row lengths.
  if (in.u16("image data") == 1 && in.remaining() < planes * height * 2) {
    refuse(file, "truncated row length table");
  }
  return out;
}

bool is_tiff_prefix(const std::uint8_t* p) {
  return (p[0] == 'I' && p[1] == 'I' && (p[2] == 0x2a || p[2] == 0x2b) && p[3] == 0) ||
         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 0x2a || p[3] == 0x2b));
}

}  // namespace

ImageHeader open_image(const fs::path& file) {
  FilePtr f = open_file(file);
  std::uint8_t prefix[8] = {};
  const std::size_t n = std::fread(prefix, 1, sizeof prefix, f.get());
  if (std::ferror(f.get())) io_error(file, errno != 0 ? errno : EIO);
  std::rewind(f.get());

  static constexpr std::uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(prefix, png_magic, 8) == 0) return open_png(file, f.get());
  if (n >= 3 && prefix[0] == 0xFF && prefix[1] == 0xD8 && prefix[2] == 0xFF) {
    return open_jpeg(file, f.get());
  }
  if (n >= 4 && std::memcmp(prefix, "8BPS", 4) == 0) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) io_error(file, ec.value());
    return open_psd(file, f.get(), size);
  }
  if (n >= 4 && is_tiff_prefix(prefix)) {
    f.reset();
    return open_tiff_image(file);
  }
  throw HeaderError("cannot identify image file '" + path_text(file) + "'");
}

TiffPage read_tiff_first_page(const fs::path& file) {
  TiffMessages msgs;
  TiffPtr tif = open_tiff(file, msgs);
  if (!tif) {
    throw HeaderError(msgs.first_error.empty() ? "not a TIFF file: '" + path_text(file) + "'"
                                               : msgs.first_error);
  }
  TiffPage page;
  std::uint16_t photo = 0;
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photo);
  page.photometric = photo;
  page.icc = tiff_profile(tif.get());
  return page;
}

std::string photometric_mode(int photometric) {
  switch (photometric) {
    case 0:
    case 1:
      return "L";
    case 3:
      return "P";
    case 5:
      return "CMYK";
    case 8:
    case 9:
    case 10:
      return "LAB";
    default:
      return "";
  }
}

std::string psd_header_mode(const std::vector<std::uint8_t>& head) {
  if (head.size() < 26 || std::memcmp(head.data(), "8BPS", 4) != 0) return "";
  switch (be16(&head[24])) {
    case 1:
      return "L";
    case 2:
      return "P";
    case 4:
      return "CMYK";
    case 9:
      return "LAB";
    default:
      return "";
  }
}

}  // namespace vireola::conversion::image_header
