#include "sim/dng_converter/dng.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vireola::sim::dng {
namespace {

namespace fs = std::filesystem;


constexpr std::uint16_t LINEAR_RAW = 34892;

struct Closer {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

Tiff open(const fs::path& file, const char* mode) {
#ifdef _WIN32
  TIFF* t = TIFFOpenW(file.c_str(), mode);
#else
  TIFF* t = TIFFOpen(file.c_str(), mode);
#endif
  if (!t) throw std::runtime_error("cannot open " + file.string());
  return Tiff(t);
}

// Sets an array tag whether or not libtiff wants its count passed.
template <class T>
void set_array(TIFF* t, ttag_t tag, const T* values, int count) {
  const TIFFField* f = TIFFFieldWithTag(t, tag);
  if (f && TIFFFieldPassCount(f)) {
    TIFFSetField(t, tag, count, values);
  } else {
    TIFFSetField(t, tag, values);
  }
}

// Reads a byte array tag (the CFA pattern) whether or not libtiff passes its count.
bool get_bytes(TIFF* t, ttag_t tag, std::vector<std::uint8_t>& out) {
  const TIFFField* f = TIFFFieldWithTag(t, tag);
  if (!f) return false;
  std::uint8_t* values = nullptr;
  if (TIFFFieldPassCount(f)) {
    if (TIFFFieldReadCount(f) == TIFF_VARIABLE2) {
      std::uint32_t n = 0;
      if (!TIFFGetField(t, tag, &n, &values)) return false;
      out.assign(values, values + n);
    } else {
      std::uint16_t n = 0;
      if (!TIFFGetField(t, tag, &n, &values)) return false;
      out.assign(values, values + n);
    }
  } else {
    if (!TIFFGetField(t, tag, &values)) return false;
    out.assign(values, values + TIFFFieldReadCount(f));
  }
  return true;
}

std::uint32_t get_level(TIFF* t, ttag_t tag, std::uint32_t fallback) {
  const TIFFField* f = TIFFFieldWithTag(t, tag);
  if (!f) return fallback;
  if (tag == TIFFTAG_BLACKLEVEL) {
    // Stored as rationals by libtiff; one value per CFA repeat cell is enough here.
    std::uint16_t n = 0;
    float* v = nullptr;
    if (TIFFFieldPassCount(f) && TIFFGetField(t, tag, &n, &v) && n > 0 && v) {
      return static_cast<std::uint32_t>(v[0]);
    }
    return fallback;
  }
  std::uint16_t n = 0;
  std::uint32_t* v = nullptr;
  if (TIFFFieldPassCount(f) && TIFFGetField(t, tag, &n, &v) && n > 0 && v) return v[0];
  return fallback;
}

bool is_raw_dir(TIFF* t) {
  std::uint32_t subfile = 0;
  TIFFGetField(t, TIFFTAG_SUBFILETYPE, &subfile);
  std::uint16_t photometric = 0;
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  return subfile == 0 &&
         (photometric == PHOTOMETRIC_CFA || photometric == LINEAR_RAW);
}

RawImage read_dir(TIFF* t, const fs::path& file) {
  RawImage img;
  std::uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &img.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &img.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &img.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  if (TIFFIsTiled(t)) throw std::runtime_error(file.string() + ": tiled raw images unsupported");
  if (bits != 8 && bits != 16) throw std::runtime_error(file.string() + ": unsupported bit depth");
  if (planar != PLANARCONFIG_CONTIG) throw std::runtime_error(file.string() + ": planar data");
  if (photometric == PHOTOMETRIC_CFA) {
    if (img.samples != 1) throw std::runtime_error(file.string() + ": CFA with several samples");
    std::vector<std::uint8_t> pattern;
    if (!get_bytes(t, TIFFTAG_CFAPATTERN, pattern) || pattern.size() != 4) {
      throw std::runtime_error(file.string() + ": no 2x2 CFA pattern");
    }
    for (int i = 0; i < 4; ++i) img.cfa[i] = pattern[static_cast<std::size_t>(i)];
  } else if (img.samples != 3) {
    throw std::runtime_error(file.string() + ": linear raw needs three samples");
  }
  img.black = get_level(t, TIFFTAG_BLACKLEVEL, 0);
  img.white = get_level(t, TIFFTAG_WHITELEVEL, bits == 8 ? 255U : 65535U);
  char* text = nullptr;
  if (TIFFGetField(t, TIFFTAG_MAKE, &text) && text) img.make = text;
  if (TIFFGetField(t, TIFFTAG_MODEL, &text) && text) img.model = text;

  const std::size_t row_samples = std::size_t{img.width} * img.samples;
  img.data.resize(row_samples * img.height);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize64(t)));
  for (std::uint32_t y = 0; y < img.height; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0) {
      throw std::runtime_error(file.string() + ": cannot read row " + std::to_string(y));
    }
    std::uint16_t* out = img.data.data() + row_samples * y;
    for (std::size_t i = 0; i < row_samples; ++i) {
      if (bits == 8) {
        out[i] = line[i];
      } else {
        std::uint16_t v = 0;
        std::memcpy(&v, line.data() + 2 * i, 2);
        out[i] = v;
      }
    }
  }
  return img;
}

}  // namespace

RawImage read(const fs::path& file) {
  TIFFSetWarningHandler(nullptr);
  Tiff t = open(file, "r");
  TIFF* tif = t.get();
  char* version = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_DNGVERSION, &version)) {
    throw std::runtime_error(file.string() + ": not a DNG file");
  }
  if (is_raw_dir(tif)) return read_dir(tif, file);
  std::uint16_t n = 0;
  toff_t* offsets = nullptr;
  if (TIFFGetField(tif, TIFFTAG_SUBIFD, &n, &offsets) && n > 0) {
    const std::vector<toff_t> subs(offsets, offsets + n);
    for (toff_t off : subs) {
      if (TIFFSetSubDirectory(tif, off) && is_raw_dir(tif)) return read_dir(tif, file);
    }
  }
  throw std::runtime_error(file.string() + ": no raw image");
}

void write(const fs::path& file, const RawImage& img) {
  if (img.width == 0 || img.height == 0 ||
      img.data.size() != std::size_t{img.width} * img.height * img.samples) {
    throw std::runtime_error("bad raw image for " + file.string());
  }
  Tiff t = open(file, "w");
  TIFF* tif = t.get();
  const std::uint8_t dng_version[4] = {1, 4, 0, 0};
  const std::uint8_t backward[4] = {1, 1, 0, 0};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, img.samples);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, img.height);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_MAKE, img.make.c_str());
  TIFFSetField(tif, TIFFTAG_MODEL, img.model.c_str());
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, (img.make + " " + img.model).c_str());
  set_array(tif, TIFFTAG_DNGVERSION, dng_version, 4);
  set_array(tif, TIFFTAG_DNGBACKWARDVERSION, backward, 4);
  if (img.samples == 1) {
    const std::uint16_t dim[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    set_array(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim, 2);
    set_array(tif, TIFFTAG_CFAPATTERN, img.cfa, 4);
    const std::uint8_t plane[3] = {0, 1, 2};
    set_array(tif, TIFFTAG_CFAPLANECOLOR, plane, 3);
    TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, LINEAR_RAW);
  }
  const float black = static_cast<float>(img.black);
  set_array(tif, TIFFTAG_BLACKLEVEL, &black, 1);
  const std::uint32_t white = img.white;
  set_array(tif, TIFFTAG_WHITELEVEL, &white, 1);
  // sRGB primaries as XYZ to camera: the stand-in's raw colours are close to linear sRGB.
  const float xyz_to_cam[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                               0.0415f,  0.0557f,  -0.2040f, 1.0570f};
  set_array(tif, TIFFTAG_COLORMATRIX1, xyz_to_cam, 9);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  const float neutral[3] = {1.0f, 1.0f, 1.0f};
  set_array(tif, TIFFTAG_ASSHOTNEUTRAL, neutral, 3);

  const std::size_t row_samples = std::size_t{img.width} * img.samples;
  std::vector<std::uint16_t> row(row_samples);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    std::copy_n(img.data.begin() + static_cast<std::ptrdiff_t>(row_samples * y), row_samples,
                row.begin());
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  if (!TIFFWriteDirectory(tif)) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace vireola::sim::dng
