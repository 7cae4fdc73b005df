#include "support/image_files.h"

#include <lcms2.h>
#include <tiffio.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vireola::testing {

void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const void* samples) {
  TIFF* t = TIFFOpen(path.string().c_str(), spec.big_endian ? "wb" : "wl");
  if (!t) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
  std::uint16_t photometric = spec.photometric;
  if (photometric == PHOTOMETRIC_AUTO) {
    photometric = spec.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  const std::uint16_t colour_channels = photometric == PHOTOMETRIC_SEPARATED ? 4
                                        : photometric == PHOTOMETRIC_RGB ||
                                                photometric == PHOTOMETRIC_CIELAB ||
                                                photometric == PHOTOMETRIC_YCBCR
                                            ? 3
                                            : 1;
  if (spec.channels > colour_channels) {
    std::vector<std::uint16_t> extra(spec.channels - colour_channels, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (!spec.icc_profile.empty()) {
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc_profile.size()),
                 spec.icc_profile.data());
  }
  if (spec.resolution > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, spec.resolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, spec.resolution);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  const std::size_t bytes = spec.bits / 8u;
  const std::size_t c = spec.channels;
  const auto* in = static_cast<const std::uint8_t*>(samples);
  const std::size_t planes = spec.separate_planes ? c : 1;
  const std::size_t px = spec.separate_planes ? 1 : c;
  // One plane's sample (x, y) as the file stores it.
  auto sample_at = [&](std::size_t p, std::size_t y, std::size_t x, std::uint8_t* out) {
    const std::size_t ch = spec.separate_planes ? p : 0;
    for (std::size_t k = 0; k < px; ++k) {
      std::memcpy(out + k * bytes, in + ((y * spec.width + x) * c + ch + k) * bytes, bytes);
    }
  };
  if (spec.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, spec.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, spec.tile);
    std::vector<std::uint8_t> tile(std::size_t{spec.tile} * spec.tile * px * bytes);
    for (std::size_t p = 0; p < planes; ++p) {
      for (std::uint32_t ty = 0; ty < spec.height; ty += spec.tile) {
        for (std::uint32_t tx = 0; tx < spec.width; tx += spec.tile) {
          std::fill(tile.begin(), tile.end(), std::uint8_t{0});
          for (std::uint32_t r = 0; r < spec.tile && ty + r < spec.height; ++r) {
            for (std::uint32_t q = 0; q < spec.tile && tx + q < spec.width; ++q) {
              sample_at(p, ty + r, tx + q, tile.data() + (r * spec.tile + q) * px * bytes);
            }
          }
          TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p));
        }
      }
    }
  } else {
    TIFFSetField(
        t, TIFFTAG_ROWSPERSTRIP,
        spec.rows_per_strip ? spec.rows_per_strip : std::max<std::uint32_t>(1, spec.height));
    std::vector<std::uint8_t> line(std::size_t{spec.width} * px * bytes);
    for (std::size_t p = 0; p < planes; ++p) {
      for (std::uint32_t y = 0; y < spec.height; ++y) {
        for (std::uint32_t x = 0; x < spec.width; ++x)
          sample_at(p, y, x, line.data() + x * px * bytes);
        if (TIFFWriteScanline(t, line.data(), y, static_cast<std::uint16_t>(p)) != 1) {
          TIFFClose(t);
          throw std::runtime_error("cannot write " + path.string());
        }
      }
    }
  }
  TIFFWriteDirectory(t);
  TIFFClose(t);
}

Fill flat(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  return [r, g, b](int, int) { return std::array<std::uint16_t, 3>{r, g, b}; };
}

void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const Fill& fill) {
  if (spec.bits != 8 && spec.bits != 16) {
    throw std::invalid_argument("a filled TIFF has 8 or 16 bits per sample");
  }
  const std::size_t c = spec.channels;
  const std::size_t colour = c >= 3 ? 3 : 1;
  std::vector<std::uint16_t> wide(std::size_t{spec.width} * spec.height * c);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const auto rgb = fill(static_cast<int>(x), static_cast<int>(y));
      for (std::size_t k = 0; k < c; ++k) {
        wide[(std::size_t{y} * spec.width + x) * c + k] =
            k < colour ? rgb[colour == 3 ? k : 0] : std::uint16_t{65535};
      }
    }
  }
  if (spec.bits == 16) return write_tiff(path, spec, wide);
  std::vector<std::uint8_t> narrow(wide.size());
  std::transform(wide.begin(), wide.end(), narrow.begin(),
                 [](std::uint16_t v) { return static_cast<std::uint8_t>((v + 128) / 257); });
  write_tiff(path, spec, narrow);
}

void write_qt_image(const std::filesystem::path& path, int width, int height, int bits,
                    const Fill& fill, bool grey) {
  const QImage::Format format =
      grey ? (bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
           : (bits == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
  QImage img(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto c = fill(x, y);
      img.setPixelColor(
          x, y, grey ? QColor::fromRgba64(c[0], c[0], c[0]) : QColor::fromRgba64(c[0], c[1], c[2]));
    }
  }
  if (!img.save(QString::fromStdString(path.string()), nullptr, 100)) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::vector<std::uint8_t> icc_profile(const std::string& description) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile) throw std::runtime_error("cannot make an ICC profile");
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description.c_str());
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  const bool saved = size > 0 && cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  if (!saved) throw std::runtime_error("cannot save an ICC profile");
  bytes.resize(size);
  return bytes;
}

}  // namespace vireola::testing
