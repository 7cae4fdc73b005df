#include "sim/io/image_io.h"

#include <tiffio.h>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

enum class Format { Unknown, Tiff, Jpeg, Png };

Format sniff(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 8> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  auto n = in.gcount();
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

// Photoshop's own words when an image does not fit in memory.
Raster allocate(const std::filesystem::path& file, int width, int height) {
  try {
    return Raster(width, height);
  } catch (const std::bad_alloc&) {
  }
  throw_general("Could not open \"" + file.filename().string() +
                "\" because there is not enough memory (RAM).");
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff reports through process-wide handlers; the reason reaches the script as our own text.
void quiet_tiff_handler(const char*, const char*, va_list) {}

ImageData read_tiff(const std::filesystem::path& file) {
  TIFFSetErrorHandler(quiet_tiff_handler);
  TIFFSetWarningHandler(quiet_tiff_handler);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.string().c_str(), "r"));
  if (!tif) cannot_open(file, "the TIFF file cannot be read");

  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
    cannot_open(file, "the TIFF file has no photometric interpretation");
  }
  if (width == 0 || height == 0 || width > 300000 || height > 300000) {
    cannot_open(file, "the image size is not valid");
  }
  if (bits != 8 && bits != 16) cannot_open(file, "only 8 and 16 bits per channel are supported");
  bool rgb = photometric == PHOTOMETRIC_RGB && spp >= 3;
  bool grey =
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp >= 1;
  if (!rgb && !grey) cannot_open(file, "only RGB and greyscale TIFF files are supported");

  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const int planes = separate ? (rgb ? 3 : 1) : 1;
  // A header may promise far more pixels than the file holds; uncompressed data is checked
  // against the file before anything is allocated.
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  std::error_code size_error;
  const auto file_size = std::filesystem::file_size(file, size_error);
  const double needed =
      double(width) * double(height) * double(separate ? planes : spp) * double(bits / 8);
  if (compression == COMPRESSION_NONE && !size_error && needed > double(file_size)) {
    cannot_open(file, "the TIFF data is damaged");
  }

  ImageData img;
  img.width = int(width);
  img.height = int(height);
  img.bits = bits;
  img.mode = rgb ? ColorMode::RGB : ColorMode::Grayscale;
  img.pixels = allocate(file, img.width, img.height);

  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  const std::size_t stride = separate ? 1 : spp;  // samples from one pixel to the next
  auto sample = [&](const unsigned char* p, std::size_t index) -> std::uint16_t {
    std::uint16_t v;
    if (bits == 16) {
      std::memcpy(&v, p + index * 2, 2);  // libtiff hands samples over in native order
    } else {
      v = std::uint16_t(p[index] * 257);
    }
    return invert ? std::uint16_t(65535 - v) : v;
  };
  // Stores `count` decoded pixels of one row, starting at column x0, from one plane (or all
  // samples, for interleaved data).
  auto* out = img.pixels.samples.data();
  auto store = [&](const unsigned char* src, std::uint32_t x0, std::uint32_t y, std::uint32_t count,
                   int plane) {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::size_t px = (std::size_t(y) * width + x0 + i) * 3;
      if (!rgb) {
        out[px] = out[px + 1] = out[px + 2] = sample(src, i * stride);
      } else if (separate) {
        out[px + std::size_t(plane)] = sample(src, i);
      } else {
        for (std::size_t c = 0; c < 3; ++c) out[px + c] = sample(src, i * stride + c);
      }
    }
  };
  if (TIFFIsTiled(tif.get())) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) cannot_open(file, "the TIFF tiles are not valid");
    std::vector<unsigned char> tile(std::size_t(TIFFTileSize(tif.get())));
    const std::size_t tile_row = std::size_t(TIFFTileRowSize(tif.get()));
    for (int plane = 0; plane < planes; ++plane) {
      for (std::uint32_t ty = 0; ty < height; ty += th) {
        for (std::uint32_t tx = 0; tx < width; tx += tw) {
          if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, std::uint16_t(plane)) < 0) {
            cannot_open(file, "the TIFF data is damaged");
          }
          const std::uint32_t count = std::min(tw, width - tx);
          for (std::uint32_t r = 0; r < th && ty + r < height; ++r) {
            store(tile.data() + r * tile_row, tx, ty + r, count, plane);
          }
        }
      }
    }
  } else {
    std::vector<unsigned char> line(std::size_t(TIFFScanlineSize(tif.get())));
    for (int plane = 0; plane < planes; ++plane) {
      for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), line.data(), y, std::uint16_t(plane)) < 0) {
          cannot_open(file, "the TIFF data is damaged");
        }
        store(line.data(), 0, y, width, plane);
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

ImageData read_with_qt(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAllocationLimit(0);  // negatives from cameras are large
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
                 : ColorMode::RGB;
  int dpm = q.dotsPerMeterX();
  if (dpm > 0) img.resolution = dpm * 0.0254;
  img.icc_profile = [&] {
    QByteArray icc = q.colorSpace().iccProfile();
    return std::vector<std::uint8_t>(icc.begin(), icc.end());
  }();

  // RGBX64 holds 8-bit sources as v * 257, the scaling the model uses.
  QImage rgb = q.convertToFormat(QImage::Format_RGBX64);
  img.pixels = allocate(file, img.width, img.height);
  auto* out = img.pixels.samples.data();
  for (int y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(rgb.constScanLine(y));
    for (int x = 0; x < img.width; ++x) {
      std::size_t px = (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 3;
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
  if (!std::filesystem::is_regular_file(file, ec)) cannot_open(file, "the file was not found");
  switch (sniff(file)) {
    case Format::Tiff:
      return read_tiff(file);
    case Format::Jpeg:
    case Format::Png:
      return read_with_qt(file);
    case Format::Unknown:
      break;
  }
  cannot_open(file, "it is not the right kind of document");
}

}  // namespace vireola::sim
