#include "sim/io/image_io.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <lcms2.h>
#include <tiffio.h>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "sim/io/memory.h"
#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

enum class Format { Unknown, Tiff, Jpeg, Png };

Format sniff(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 8> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // A short file gives n below 8 and one that cannot be opened gives 0, so each test checks first
  // that enough bytes arrived.
  auto n = in.gcount();
  // The 42 is stored in the byte order that II or MM announces. BigTIFF has 43 in this place and
  // comes out as Unknown.
  if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))) {
    return Format::Tiff;
  }
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::Jpeg;
  static constexpr unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n == 8 && std::memcmp(head.data(), png, 8) == 0) return Format::Png;
  return Format::Unknown;
}

[[noreturn]] void cannot_open(const std::filesystem::path& file, const std::string& why) {
  throw_general("Could not open \"" + file.filename().string() + "\" because " + why + ".");
}

std::uintmax_t file_size_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A size that cannot be read counts as 0, which makes the plausibility tests built on it come
  // out negative instead of letting the header's claim through.
  return ec ? 0 : size;
}

void check_size(const std::filesystem::path& file, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) cannot_open(file, "the image size is not valid");
  // The product is formed only when both sides are within the limit, and in 64 bits.
  if (width > std::uint64_t(MAX_IMAGE_SIDE) || height > std::uint64_t(MAX_IMAGE_SIDE) ||
      width * height > std::uint64_t(MAX_IMAGE_PIXELS)) {
    cannot_open(file, "the image is too large (at most " + std::to_string(MAX_IMAGE_SIDE) +
                          " pixels a side and " + std::to_string(MAX_IMAGE_PIXELS) +
                          " pixels in all)");
  }
}

[[noreturn]] void out_of_memory(const std::filesystem::path& file) {
  // Photoshop's own words when an image does not fit in memory.
  cannot_open(file, "there is not enough memory (RAM)");
}

// A buffer of `count` elements, or the memory error when the system cannot give it.
template <class T, class Vector = std::vector<T>>
Vector buffer(const std::filesystem::path& file, std::size_t count) {
  if (!memory_available(count * sizeof(T))) out_of_memory(file);
  try {
    return Vector(count);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  out_of_memory(file);
}

Raster allocate(const std::filesystem::path& file, int width, int height) {
  Raster r;
  r.width = width;
  r.height = height;
  r.samples =
      buffer<std::uint16_t, PixelVector>(file, std::size_t(width) * std::size_t(height) * 3);
  return r;
}

// Multiplying by 257 repeats the byte in both halves of the result: 0 stays 0, 128 becomes 32896
// and 255 becomes exactly 65535.
std::uint16_t scale8(unsigned v) { return std::uint16_t(v * 257u); }

// CMYK ink amounts 0..65535 as the naive RGB a screen shows: (1 - C)(1 - K) and so on.
void cmyk_to_rgb(const std::uint32_t cmyk[4], std::uint16_t* rgb) {
  // The largest product below is 65535 * 65535 = 4294836225, which still fits in 32 unsigned bits.
  // With C = 0 and K = 32768, white is 32767 and red comes out as 65535 * 32767 / 65535 = 32767.
  const std::uint32_t white = 65535u - cmyk[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c] = std::uint16_t((65535u - cmyk[c]) * white / 65535u);
  }
}

// Lab colours (L 0..100, a and b about -128..127) to the working RGB space for display.
class LabToRgb {
 public:
  // The transform does not need the two profiles once it is made, so both are closed here. If any
  // step fails, transform_ stays null; ok() must be asked before convert is called.
  LabToRgb() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (lab && srgb) {
      transform_ =
          cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    }
    if (lab) cmsCloseProfile(lab);
    if (srgb) cmsCloseProfile(srgb);
  }
  ~LabToRgb() {
    if (transform_) cmsDeleteTransform(transform_);
  }
  // The object owns the transform, and a copy would delete it a second time.
  LabToRgb(const LabToRgb&) = delete;
  LabToRgb& operator=(const LabToRgb&) = delete;
  bool ok() const { return transform_ != nullptr; }
  void convert(const double* lab, std::uint16_t* rgb, std::size_t pixels) const {
    cmsDoTransform(transform_, lab, rgb, cmsUInt32Number(pixels));
  }

 private:
  cmsHTRANSFORM transform_ = nullptr;
};

// ---- TIFF ----

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff reports through process-wide handlers; the reason reaches the script as our own text.
void quiet_tiff_handler(const char*, const char*, va_list) {}

// The most a compressed TIFF's data can expand: Deflate reaches about 1:1032, LZW about 1:1400,
// PackBits 1:64 and JPEG less; a header promising more pixels than this from the bytes in the
// file is lying.
constexpr std::uint64_t MAX_EXPANSION = 2048;

enum class TiffKind { Rgb, Grey, Cmyk, Lab, Palette };

struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  TiffKind kind = TiffKind::Rgb;
  bool separate = false;
  // The number of passes over the image: 3 for RGB in separate planes, otherwise 1.
  int planes = 1;
};

// Collects the tags and refuses whatever the row code has no case for. TiffRows relies on this:
// samples are unsigned and of 8 or 16 bits, and contiguous pixels have at least the channels their
// kind needs.
TiffLayout read_tiff_layout(const std::filesystem::path& file, TIFF* tif) {
  TiffLayout t;
  // Width and height have no default; when a tag is absent the field stays 0 and check_size
  // refuses the file.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric)) {
    cannot_open(file, "the TIFF file has no photometric interpretation");
  }
  check_size(file, t.width, t.height);

  std::uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (format == SAMPLEFORMAT_IEEEFP) {
    cannot_open(file, std::to_string(t.bits) + "-bit floating-point TIFF files are not supported");
  }
  if (format == SAMPLEFORMAT_INT) {
    cannot_open(file, "TIFF files with signed samples are not supported");
  }
  if (format != SAMPLEFORMAT_UINT) cannot_open(file, "the TIFF sample format is not supported");
  if (t.bits != 8 && t.bits != 16) {
    cannot_open(file, "only 8 and 16 bits per channel are supported");
  }

  switch (t.compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      break;
    case COMPRESSION_JPEG:
      // libtiff turns JPEG's YCbCr into RGB itself.
      if (t.photometric == PHOTOMETRIC_YCBCR) {
        // This has to be set before tile or scanline sizes are asked for, since it changes the
        // sizes libtiff reports. From here on the layout treats the file as plain RGB.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        t.photometric = PHOTOMETRIC_RGB;
      }
      break;
    default:
      cannot_open(file, "the TIFF compression is not supported");
  }

  switch (t.photometric) {
    case PHOTOMETRIC_RGB:
      if (t.spp < 3) cannot_open(file, "the TIFF file has too few channels for RGB");
      t.kind = TiffKind::Rgb;
      break;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (t.spp < 1) cannot_open(file, "the TIFF file has no channels");
      t.kind = TiffKind::Grey;
      break;
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
      if (inkset != INKSET_CMYK || t.spp < 4) {
        cannot_open(file, "only CMYK separations are supported");
      }
      t.kind = TiffKind::Cmyk;
      break;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      if (t.spp < 3) cannot_open(file, "the TIFF file has too few channels for Lab");
      t.kind = TiffKind::Lab;
      break;
    case PHOTOMETRIC_PALETTE:
      // TiffRows takes one byte as the index into a table of 256 entries, so another depth would
      // be misread.
      if (t.bits != 8) cannot_open(file, "only 8-bit palette TIFF files are supported");
      t.kind = TiffKind::Palette;
      break;
    case PHOTOMETRIC_YCBCR:
      cannot_open(file, "YCbCr TIFF files are supported only with JPEG compression");
    default:
      cannot_open(file, "the TIFF colour space is not supported");
  }

  // Channels after the colour ones are left out of the document, which is right for unrelated
  // ones and for plain transparency; colour already multiplied by an alpha channel would come
  // out dark.
  std::uint16_t extra_count = 0;
  // Will point at an array that libtiff owns, so it is not freed here.
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra) {
    for (std::uint16_t i = 0; i < extra_count; ++i) {
      if (extra[i] == EXTRASAMPLE_ASSOCALPHA) {
        cannot_open(file, "TIFF files with premultiplied transparency are not supported");
      }
    }
  }
  // With a single channel both planar settings store the same bytes, so such a file is read as
  // contiguous.
  t.separate = t.planar == PLANARCONFIG_SEPARATE && t.spp > 1;
  if (t.separate && t.kind != TiffKind::Rgb && t.kind != TiffKind::Grey) {
    cannot_open(file, "separate colour planes are supported for RGB and greyscale only");
  }
  // Just the colour planes are counted: RGB with a fourth plane is read from planes 0 to 2,
  // greyscale with a second one from plane 0.
  t.planes = t.separate ? (t.kind == TiffKind::Rgb ? 3 : 1) : 1;
  return t;
}

// The header's promise against the bytes the file holds, before the pixels are allocated.
void check_tiff_data(const std::filesystem::path& file, TIFF* tif, const TiffLayout& t) {
  const std::uint64_t file_size = file_size_of(file);
  const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t stored = 0;
  // Adding stops once the sum reaches the file size and the result is capped to it, so byte counts
  // claimed in the header cannot promise more data than the file holds.
  for (std::uint32_t i = 0; i < striles && stored < file_size; ++i) {
    stored += TIFFGetStrileByteCount(tif, i);
  }
  stored = std::min(stored, file_size);
  // Contiguous data carries its extra channels between the colour ones, so all spp samples count;
  // with separate planes only those that will be read do.
  const std::uint64_t samples = t.separate ? std::uint64_t(t.planes) : std::uint64_t(t.spp);
  const std::uint64_t needed =
      std::uint64_t(t.width) * std::uint64_t(t.height) * samples * std::uint64_t(t.bits / 8);
  // An 8-bit RGB image of 1000 x 1000 needs 3,000,000 bytes. Uncompressed, the file must hold them
  // all; compressed, 1465 bytes are enough to pass, as 1465 * 2048 = 3,000,320.
  const std::uint64_t room = t.compression == COMPRESSION_NONE ? stored : stored * MAX_EXPANSION;
  if (needed > room) cannot_open(file, "the TIFF data is damaged");
}

// Turns rows of contiguous samples into RGB pixels.
class TiffRows {
 public:
  // The layout and the image are kept by reference, so both must outlive this object, and
  // img.pixels must be allocated before the first store.
  TiffRows(const std::filesystem::path& file, TIFF* tif, const TiffLayout& t, ImageData& img)
      : t_(t), img_(img) {
    if (t.kind == TiffKind::Palette) {
      std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        cannot_open(file, "the TIFF palette is missing");
      }
      // The colour map entries already have 16 bits, so they are copied without scale8.
      for (int i = 0; i < 256; ++i) palette_[std::size_t(i)] = {r[i], g[i], b[i]};
    }
    if (t.kind == TiffKind::Lab) {
      lab_ = std::make_unique<LabToRgb>();
      if (!lab_->ok()) cannot_open(file, "the Lab colours cannot be converted");
      // One image row is enough, since store is never given more than t.width pixels at a time.
      lab_row_.resize(std::size_t(t.width) * 3);
    }
  }

  // The index counts samples, not bytes. A 16-bit sample is copied out with memcpy because the
  // byte pointer need not be aligned for it; an 8-bit one is returned as 0..255, left for the
  // caller to scale.
  std::uint16_t sample(const unsigned char* p, std::size_t index) const {
    if (t_.bits == 16) {
      std::uint16_t v;
      std::memcpy(&v, p + index * 2, 2);  // libtiff hands samples over in native order
      return v;
    }
    return p[index];
  }

  // `count` pixels of row y from column x0; `plane` for separate planes.
  void store(const unsigned char* src, std::uint32_t x0, std::uint32_t y, std::uint32_t count,
             int plane) {
    // The first sample to write: in an image 100 wide, row 2 and column 16 give (2 * 100 + 16) * 3
    // = 648.
    std::uint16_t* out =
        img_.pixels.samples.data() + (std::size_t(y) * t_.width + x0) * std::size_t(3);
    // Contiguous pixels lie spp samples apart, which steps over channels after the colour ones;
    // within a separate plane they are neighbours.
    const std::size_t stride = t_.separate ? 1 : t_.spp;
    const bool wide = t_.bits == 16;
    auto full = [&](std::uint16_t v) { return wide ? v : scale8(v); };
    switch (t_.kind) {
      case TiffKind::Grey: {
        const bool invert = t_.photometric == PHOTOMETRIC_MINISWHITE;
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint16_t v = full(sample(src, i * stride));
          // In this photometric 0 is white, so the scaled value is mirrored: a stored 0 becomes
          // 65535.
          if (invert) v = std::uint16_t(65535 - v);
          out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = v;
        }
        break;
      }
      case TiffKind::Rgb:
        for (std::uint32_t i = 0; i < count; ++i) {
          if (t_.separate) {
            // One pass fills one of the three samples, so a pixel is complete only after the pass
            // for plane 2.
            out[i * 3 + std::size_t(plane)] = full(sample(src, i));
          } else {
            for (std::size_t c = 0; c < 3; ++c) out[i * 3 + c] = full(sample(src, i * stride + c));
          }
        }
        break;
      case TiffKind::Cmyk:
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint32_t ink[4];
          for (std::size_t c = 0; c < 4; ++c) ink[c] = full(sample(src, i * stride + c));
          cmyk_to_rgb(ink, out + i * 3);
        }
        break;
      case TiffKind::Palette:
        for (std::uint32_t i = 0; i < count; ++i) {
          const auto& rgb = palette_[src[i * stride]];
          std::copy(rgb.begin(), rgb.end(), out + i * 3);
        }
        break;
      case TiffKind::Lab: {
        // CIELAB stores a and b signed, ICCLAB offset by half the range.
        const bool signed_ab = t_.photometric == PHOTOMETRIC_CIELAB;
        const double top = wide ? 65535.0 : 255.0;
        const double ab_scale = wide ? 256.0 : 1.0;
        const int offset = wide ? 32768 : 128;
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint16_t l = sample(src, i * stride);
          const std::uint16_t a = sample(src, i * stride + 1);
          const std::uint16_t b = sample(src, i * stride + 2);
          auto ab = [&](std::uint16_t v) {
            // Both encodings end at the same number: in 8 bits, -10 is the byte 246 when signed
            // and 118 when offset, 118 - 128 = -10. In 16 bits the result is divided by 256 as
            // well: 33408 - 32768 = 640 gives 2.5.
            int s = signed_ab ? (wide ? int(std::int16_t(v)) : int(std::int8_t(v))) : v - offset;
            return s / ab_scale;
          };
          lab_row_[i * 3] = l * 100.0 / top;
          lab_row_[i * 3 + 1] = ab(a);
          lab_row_[i * 3 + 2] = ab(b);
        }
        // The whole row goes through the transform in one call, which is why it is gathered in
        // lab_row_ first.
        lab_->convert(lab_row_.data(), out, count);
        break;
      }
    }
  }

 private:
  const TiffLayout& t_;
  ImageData& img_;
  std::array<std::array<std::uint16_t, 3>, 256> palette_{};
  std::unique_ptr<LabToRgb> lab_;
  std::vector<double> lab_row_;
};

ColorMode mode_of(TiffKind kind) {
  switch (kind) {
    case TiffKind::Rgb:
      return ColorMode::RGB;
    case TiffKind::Grey:
      return ColorMode::Grayscale;
    case TiffKind::Cmyk:
      return ColorMode::CMYK;
    case TiffKind::Lab:
      return ColorMode::Lab;
    case TiffKind::Palette:
      return ColorMode::Indexed;
  }
  return ColorMode::RGB;
}

ImageData read_tiff(const std::filesystem::path& file) {
  TIFFSetErrorHandler(quiet_tiff_handler);
  TIFFSetWarningHandler(quiet_tiff_handler);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.string().c_str(), "r"));
  if (!tif) cannot_open(file, "the TIFF file cannot be read");

  const TiffLayout t = read_tiff_layout(file, tif.get());
  const bool tiled = TIFFIsTiled(tif.get());
  std::uint32_t tw = 0, th = 0;
  if (tiled) {
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
    // Tiles come in multiples of 16; one larger than the image rounded up to that is a lie
    // that would cost a tile buffer of its own size.
    auto fits = [](std::uint32_t tile, std::uint32_t side) {
      return tile > 0 && tile <= (std::uint64_t(side) + 15) / 16 * 16;
    };
    if (!fits(tw, t.width) || !fits(th, t.height)) {
      cannot_open(file, "the TIFF tiles are not valid");
    }
  }
  check_tiff_data(file, tif.get(), t);

  ImageData img;
  img.width = int(t.width);
  img.height = int(t.height);
  img.bits = t.bits;
  img.mode = mode_of(t.kind);
  img.pixels = allocate(file, img.width, img.height);
  TiffRows rows(file, tif.get(), t, img);

  if (tiled) {
    const tmsize_t tile_size = TIFFTileSize(tif.get());
    const tmsize_t tile_row = TIFFTileRowSize(tif.get());
    if (tile_size <= 0 || tile_row <= 0) cannot_open(file, "the TIFF tiles are not valid");
    std::vector<unsigned char> tile = buffer<unsigned char>(file, std::size_t(tile_size));
    for (int plane = 0; plane < t.planes; ++plane) {
      for (std::uint32_t ty = 0; ty < t.height; ty += th) {
        for (std::uint32_t tx = 0; tx < t.width; tx += tw) {
          if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, std::uint16_t(plane)) < 0) {
            cannot_open(file, "the TIFF data is damaged");
          }
          const std::uint32_t count = std::min(tw, t.width - tx);
          for (std::uint32_t r = 0; r < th && ty + r < t.height; ++r) {
            rows.store(tile.data() + std::size_t(r) * std::size_t(tile_row), tx, ty + r, count,
                       plane);
          }
        }
      }
    }
  } else {
    const tmsize_t line_size = TIFFScanlineSize(tif.get());
    if (line_size <= 0) cannot_open(file, "the TIFF data is damaged");
    // 16-bit RGB rows are already the model's layout: libtiff reads them in place.
    const bool in_place = t.kind == TiffKind::Rgb && !t.separate && t.spp == 3 && t.bits == 16 &&
                          std::size_t(line_size) == std::size_t(t.width) * 6;
    if (in_place) {
      for (std::uint32_t y = 0; y < t.height; ++y) {
        void* row = img.pixels.samples.data() + std::size_t(y) * std::size_t(t.width) * 3;
        if (TIFFReadScanline(tif.get(), row, y, 0) < 0) {
          cannot_open(file, "the TIFF data is damaged");
        }
      }
    }
    std::vector<unsigned char> line =
        buffer<unsigned char>(file, in_place ? 0 : std::size_t(line_size));
    for (int plane = 0; plane < (in_place ? 0 : t.planes); ++plane) {
      for (std::uint32_t y = 0; y < t.height; ++y) {
        if (TIFFReadScanline(tif.get(), line.data(), y, std::uint16_t(plane)) < 0) {
          cannot_open(file, "the TIFF data is damaged");
        }
        rows.store(line.data(), 0, y, t.width, plane);
      }
    }
  }

  float xres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    img.resolution = unit == RESUNIT_CENTIMETER ? double(xres) * 2.54 : double(xres);
  }
  std::uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    auto* p = static_cast<const std::uint8_t*>(icc);
    img.icc_profile.assign(p, p + icc_size);
  }
  return img;
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg knows only the address of mgr, and jpeg_fail casts that
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// Takes the place of libjpeg's error_exit, whose default ends the process. libjpeg does not expect
// it to return, so the text is saved first and control jumps to the setjmp in read_jpeg.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg only warns about data that ends early (at the end of the file or at a marker),
// filling the rest in grey; a document made from that would look whole, so those warnings
// fail the file. Stray bytes between markers, common in camera files, do not.
void jpeg_warning(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, the others trace messages. As this replaces emit_message,
  // whatever is not matched here is dropped without being printed.
  if (level < 0 &&
      (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
    jpeg_fail(cinfo);
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Decoded rows are kept in a vector reserved for the whole image when the file is large enough
// to plausibly hold it, and otherwise grown as rows arrive: a tiny file declaring a huge image
// fails at its first missing row instead of costing the whole allocation first. Huffman coding
// spends at least a bit on each 8 x 8 block of each channel, so no real file comes near this.
constexpr std::uint64_t JPEG_PLAUSIBLE_PIXELS_PER_BYTE = 1024;

ImageData read_jpeg(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.string().c_str(), "rb"));
  if (!in) cannot_open(file, "the file cannot be read");

  jpeg_decompress_struct cinfo{};
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_warning;
  // Kept out of the longjmp's way: what must be cleaned up or reported after it.
  struct State {
    ImageData img;
    std::optional<std::string> failure;
    std::vector<unsigned char> row;
  };
  auto state = std::make_unique<State>();

  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    cannot_open(file, std::string("the JPEG data is damaged (") + err.message + ")");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in.get());
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
  jpeg_read_header(&cinfo, TRUE);

  auto refuse = [&](const std::string& why) {
    jpeg_destroy_decompress(&cinfo);
    cannot_open(file, why);
  };
  // Where its data ends, the arithmetic decoder goes on with zeros and no warning, so a file of
  // a few hundred bytes would make gigabytes of grey rows.
  if (cinfo.arith_code) refuse("the JPEG is arithmetic-coded, which is not supported");
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      cinfo.image_width > std::uint64_t(MAX_IMAGE_SIDE) ||
      cinfo.image_height > std::uint64_t(MAX_IMAGE_SIDE) ||
      std::uint64_t(cinfo.image_width) * cinfo.image_height > std::uint64_t(MAX_IMAGE_PIXELS)) {
    jpeg_destroy_decompress(&cinfo);
    check_size(file, cinfo.image_width, cinfo.image_height);
  }
  ImageData& img = state->img;
  img.width = int(cinfo.image_width);
  img.height = int(cinfo.image_height);
  img.bits = 8;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      img.mode = ColorMode::Grayscale;
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      img.mode = ColorMode::CMYK;
      cinfo.out_color_space = JCS_CMYK;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      img.mode = ColorMode::RGB;
      cinfo.out_color_space = JCS_RGB;
      break;
    default:
      refuse("the JPEG colour space is not supported");
  }
  if (cinfo.density_unit == 1 && cinfo.X_density > 0) img.resolution = cinfo.X_density;
  if (cinfo.density_unit == 2 && cinfo.X_density > 0) img.resolution = cinfo.X_density * 2.54;
  // Adobe's CMYK JPEGs store inverted inks.
  const bool inverted_inks = img.mode == ColorMode::CMYK && cinfo.saw_Adobe_marker;

  const std::uint64_t pixels = std::uint64_t(cinfo.image_width) * cinfo.image_height;
  const bool plausible = pixels <= file_size_of(file) * JPEG_PLAUSIBLE_PIXELS_PER_BYTE;
  // A progressive file is decoded through a buffer for the whole image, allocated before the
  // first scan is read: it must plausibly hold its size, and the memory must be there.
  if (jpeg_has_multiple_scans(&cinfo)) {
    if (!plausible) refuse("the JPEG data is damaged");
    if (!memory_available(std::size_t(pixels) * std::size_t(cinfo.num_components) * 2)) {
      jpeg_destroy_decompress(&cinfo);
      out_of_memory(file);
    }
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t channels = std::size_t(cinfo.output_components);
  std::vector<unsigned char>& row = state->row;
  const std::size_t width = cinfo.output_width;
  const std::size_t total = width * std::size_t(cinfo.output_height) * 3;
  auto& samples = img.pixels.samples;
  // Room for `count` samples, asked of the system first (a failed allocation would end a
  // sanitizer build).
  auto reserve = [&](std::size_t count) {
    if (!memory_available(count * sizeof(std::uint16_t))) return false;
    try {
      samples.reserve(count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  };
  if (plausible && !reserve(total)) state->failure = "memory";
  row.resize(width * channels);
  while (!state->failure && cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (samples.size() + width * 3 > samples.capacity() &&
        !reserve(std::min(total, std::max(samples.capacity() * 2, samples.size() + width * 3)))) {
      state->failure = "memory";
      break;
    }
    {
      samples.resize(samples.size() + width * 3);
      std::uint16_t* out = samples.data() + samples.size() - width * 3;
      for (std::size_t x = 0; x < width; ++x) {
        const unsigned char* p = row.data() + x * channels;
        std::uint16_t rgb[3];
        if (channels == 1) {
          rgb[0] = rgb[1] = rgb[2] = scale8(p[0]);
        } else if (channels == 4) {
          std::uint32_t ink[4];
          for (int c = 0; c < 4; ++c) ink[c] = scale8(inverted_inks ? 255u - p[c] : p[c]);
          cmyk_to_rgb(ink, rgb);
        } else {
          for (int c = 0; c < 3; ++c) rgb[c] = scale8(p[c]);
        }
        std::copy(rgb, rgb + 3, out + x * 3);
      }
    }
  }
  if (state->failure) {
    jpeg_destroy_decompress(&cinfo);
    out_of_memory(file);
  }
  // The embedded profile, in the order of its chunks ("ICC_PROFILE\0", index, count, data).
  std::vector<std::pair<int, std::vector<std::uint8_t>>> chunks;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 2 && m->data_length > 14 &&
        std::memcmp(m->data, "ICC_PROFILE", 12) == 0) {
      chunks.emplace_back(m->data[12],
                          std::vector<std::uint8_t>(m->data + 14, m->data + m->data_length));
    }
  }
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& c : chunks)
    img.icc_profile.insert(img.icc_profile.end(), c.second.begin(), c.second.end());
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  img.pixels.width = img.width;
  img.pixels.height = img.height;
  return std::move(state->img);
}

// ---- PNG ----

// The raw size a PNG header promises: its rows of samples, each with its filter byte; none when
// the header cannot be read.
std::optional<std::uint64_t> png_raw_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Eight bytes of signature and eight of chunk length and type come first, which puts width at
  // 16, height at 20, bit depth at 24 and colour type at 25.
  unsigned char h[29] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (in.gcount() != sizeof h || std::memcmp(h + 12, "IHDR", 4) != 0) return std::nullopt;
  auto be32 = [](const unsigned char* p) {
    return (std::uint64_t(p[0]) << 24) | (std::uint64_t(p[1]) << 16) | (std::uint64_t(p[2]) << 8) |
           std::uint64_t(p[3]);
  };
  const std::uint64_t width = be32(h + 16), height = be32(h + 20), depth = h[24];
  static constexpr int channels_of_type[7] = {1, 0, 3, 1, 2, 0, 4};
  // A colour type beyond the table or with 0 in it is refused just below, as is a depth of 0.
  const int channels = h[25] < 7 ? channels_of_type[h[25]] : 0;
  if (channels == 0 || depth == 0) return std::nullopt;
  // A row's bits are rounded up to whole bytes and its filter byte added: 10 pixels of one 1-bit
  // channel take 1 + 17 / 8 = 3 bytes, 10 of three 8-bit channels 1 + 30 = 31.
  return height * (1 + (width * std::uint64_t(channels) * depth + 7) / 8);
}

ImageData read_png(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  // The size comes from the header without decoding, so the checks below run before any pixels are
  // held.
  const QSize declared = reader.size();
  const auto raw = png_raw_bytes(file);
  if (!declared.isValid() || !raw) cannot_open(file, "the PNG file cannot be read");
  check_size(file, std::uint64_t(declared.width()), std::uint64_t(declared.height()));
  // zlib expands data at most about 1:1032.
  if (*raw > file_size_of(file) * 1032) cannot_open(file, "the PNG data is damaged");
  const std::uint64_t pixels = std::uint64_t(declared.width()) * std::uint64_t(declared.height());
  // Qt's image, its 16-bit copy and the document's pixels.
  if (!memory_available(std::size_t(pixels) * (8 + 8 + 6))) out_of_memory(file);
  // Qt counts this limit in megabytes and takes 0 as no limit, hence the + 1, which also makes up
  // for the division rounding down. At 8 bytes a pixel, 100,000,000 pixels give 762 + 1 = 763.
  reader.setAllocationLimit(int(std::min<std::uint64_t>(pixels * 8 / (1024 * 1024) + 1, 1 << 30)));
  QImage q = reader.read();
  if (q.isNull()) cannot_open(file, reader.errorString().toLower().toStdString());

  ImageData img;
  img.width = q.width();
  img.height = q.height();
  const auto fmt = q.format();
  img.bits = (fmt == QImage::Format_RGBA64 || fmt == QImage::Format_RGBX64 ||
              fmt == QImage::Format_RGBA64_Premultiplied || fmt == QImage::Format_Grayscale16)
                 ? 16
                 : 8;
  img.mode = (fmt == QImage::Format_Grayscale8 || fmt == QImage::Format_Grayscale16)
                 ? ColorMode::Grayscale
             : fmt == QImage::Format_Indexed8 ? ColorMode::Indexed
                                              : ColorMode::RGB;
  int dpm = q.dotsPerMeterX();
  // Dots a metre to dots an inch: 11811 gives 299.9994.
  if (dpm > 0) img.resolution = dpm * 0.0254;
  img.icc_profile = [&] {
    QByteArray icc = q.colorSpace().iccProfile();
    return std::vector<std::uint8_t>(icc.begin(), icc.end());
  }();

  // RGBX64 holds 8-bit sources as v * 257, the scaling the model uses.
  QImage rgb = q.convertToFormat(QImage::Format_RGBX64);
  if (rgb.isNull()) out_of_memory(file);
  // Format, resolution and profile have been read from q by now. Letting it go gives its pixels
  // back before the document's are allocated, unless rgb shares them.
  q = QImage();
  img.pixels = allocate(file, img.width, img.height);
  auto* out = img.pixels.samples.data();
  for (int y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(rgb.constScanLine(y));
    for (int x = 0; x < img.width; ++x) {
      std::size_t px = (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 3;
      // The source has four samples a pixel and the last is left out, so reading steps by 4 and
      // writing by 3.
      out[px] = row[x * 4];
      out[px + 1] = row[x * 4 + 1];
      out[px + 2] = row[x * 4 + 2];
    }
  }
  return img;
}

}  // namespace

ImageData read_image(const std::filesystem::path& file) {
  std::error_code ec;
  // With the error code, a path that cannot be examined yields false instead of a filesystem
  // exception, so it fails like a missing file; a folder is refused the same way.
  if (!std::filesystem::is_regular_file(file, ec)) cannot_open(file, "the file was not found");
  switch (sniff(file)) {
    case Format::Tiff:
      return read_tiff(file);
    case Format::Jpeg:
      return read_jpeg(file);
    case Format::Png:
      return read_png(file);
    case Format::Unknown:
      break;
  }
  cannot_open(file, "it is not the right kind of document");
}

}  // namespace vireola::sim
