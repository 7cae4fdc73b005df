#include "support/image_files.h"

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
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
  if (photometric != PHOTOMETRIC_OMITTED) TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  const std::uint16_t colour_channels = photometric == PHOTOMETRIC_OMITTED     ? spec.channels
                                        : photometric == PHOTOMETRIC_SEPARATED ? 4
                                        : photometric == PHOTOMETRIC_RGB ||
                                                photometric == PHOTOMETRIC_CIELAB ||
                                                photometric == PHOTOMETRIC_YCBCR
                                            ? 3
                                            : 1;
  if (!spec.extra_samples.empty()) {
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(spec.extra_samples.size()),
                 spec.extra_samples.data());
  } else if (spec.channels > colour_channels) {
    std::vector<std::uint16_t> extra(spec.channels - colour_channels, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  std::vector<std::uint16_t> colormap;
  if (photometric == PHOTOMETRIC_PALETTE) {
    colormap.assign(std::size_t{1} << std::min<std::uint16_t>(spec.bits, 16), 0);
    TIFFSetField(t, TIFFTAG_COLORMAP, colormap.data(), colormap.data(), colormap.data());
  }
  if (photometric == PHOTOMETRIC_YCBCR) {
    if (spec.compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // given RGB, stored as YCbCr
    } else {
      TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    }
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (!spec.icc_profile.empty()) {
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc_profile.size()),
                 spec.icc_profile.data());
  }
  if (spec.resolution > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(spec.resolution));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(spec.resolution));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (!samples) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, spec.height));
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(TIFFStripSize(t)), 0);
    const bool written =
        TIFFWriteEncodedStrip(t, 0, zeros.data(), static_cast<tmsize_t>(zeros.size())) >= 0;
    TIFFClose(t);
    if (!written) throw std::runtime_error("cannot write " + path.string());
    return;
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

Tiff16 read_tiff16(const std::filesystem::path& path) {
  Tiff16 t;
  TIFF* tif = TIFFOpen(path.string().c_str(), "r");
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.channels);
  if (t.bits == 16) {
    const std::size_t row = std::size_t{t.width} * t.channels;
    t.samples.resize(row * t.height);
    for (std::uint32_t y = 0; y < t.height; ++y) {
      TIFFReadScanline(tif, t.samples.data() + std::size_t{y} * row, y, 0);
    }
  }
  TIFFClose(tif);
  return t;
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

std::vector<std::uint8_t> icc_profile(const std::string& description, std::size_t padding) {
  return icc_profile(QString::fromStdString(description).toStdWString(), padding);
}

std::vector<std::uint8_t> icc_profile(const std::wstring& description, std::size_t padding) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile) throw std::runtime_error("cannot make an ICC profile");
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetWide(text, "en", "US", description.c_str());
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  if (padding > 0) {
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(copyright, "en", "US", std::wstring(padding / 2, L'x').c_str());
    cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
  }
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  const bool saved = size > 0 && cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  if (!saved) throw std::runtime_error("cannot save an ICC profile");
  bytes.resize(size);
  return bytes;
}

namespace {

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool write_png_file(std::FILE* f, const PngSpec& spec) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 2, spec.bits, spec.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  png_byte alpha[1] = {0};
  png_color_16 grey{};
  if (spec.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  if (spec.transparency) png_set_tRNS(png, info, alpha, 1, &grey);
  if (spec.icc) {
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, spec.icc->data(),
                 static_cast<png_uint_32>(spec.icc->size()));
  }
  png_write_info(png, info);
  png_byte row[4 * 8] = {};
  png_write_row(png, row);
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void write_png(const std::filesystem::path& path, const PngSpec& spec) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  const bool ok = write_png_file(f, spec);
  std::fclose(f);
  if (!ok) throw std::runtime_error("libpng refused " + path.string());
}

void write_jpeg(const std::filesystem::path& path, int components,
                const std::optional<std::vector<std::uint8_t>>& icc) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (icc) {
    jpeg_write_icc_profile(&cinfo, icc->data(), static_cast<unsigned int>(icc->size()));
  }
  std::vector<JSAMPLE> row(16 * static_cast<std::size_t>(components), 128);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

std::vector<std::uint8_t> psd_bytes(const PsdSpec& spec) {
  const std::uint32_t width = 4, height = 2;
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const bool large = spec.version == 2;
  out.insert(out.end(), {'8', 'B', 'P', 'S'});
  put(static_cast<std::uint64_t>(spec.version), 2);
  put(0, 6);
  put(static_cast<std::uint64_t>(spec.channels), 2);
  put(height, 4);
  put(width, 4);
  put(static_cast<std::uint64_t>(spec.bits), 2);
  put(static_cast<std::uint64_t>(spec.mode), 2);
  put(0, 4);  // colour mode data

  std::vector<std::uint8_t> resources;
  if (spec.icc) {
    const auto& icc = *spec.icc;
    resources.insert(resources.end(), {'8', 'B', 'I', 'M', 0x04, 0x0F, 0, 0});
    const std::uint32_t length =
        spec.icc_declared_length.value_or(static_cast<std::uint32_t>(icc.size()));
    for (int i = 3; i >= 0; --i) resources.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    resources.insert(resources.end(), icc.begin(), icc.end());
    if (icc.size() & 1) resources.push_back(0);
  }
  put(resources.size(), 4);
  out.insert(out.end(), resources.begin(), resources.end());

  put(0, large ? 8 : 4);  // layer and mask information
  put(static_cast<std::uint64_t>(spec.compression), 2);
  const std::uint64_t rows = static_cast<std::uint64_t>(spec.channels) * height;
  const std::uint64_t row_bytes = width * static_cast<std::uint64_t>(spec.bits) / 8;
  if (spec.compression == 1) {
    // PackBits: one literal run per row.
    const std::uint64_t listed = spec.truncate_row_table ? rows / 2 : rows;
    for (std::uint64_t r = 0; r < listed; ++r) put(row_bytes + 1, large ? 4 : 2);
    if (!spec.truncate_row_table) {
      for (std::uint64_t r = 0; r < rows; ++r) {
        put(row_bytes - 1, 1);
        put(0, static_cast<int>(row_bytes));
      }
    }
  } else {
    out.insert(out.end(), rows * row_bytes, 0);
  }
  return out;
}

std::filesystem::path write_grey_jpeg(const std::filesystem::path& dir) {
  const auto file = dir / "grey.jpg";
  write_jpeg(file, 1);
  return file;
}

std::filesystem::path write_cmyk_tiff(const std::filesystem::path& dir) {
  const auto file = dir / "cmyk.tif";
  TiffSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.channels = 4;
  spec.bits = 8;
  spec.photometric = 5;
  write_tiff(file, spec, nullptr);
  return file;
}

std::filesystem::path write_lab_tiff(const std::filesystem::path& dir) {
  const auto file = dir / "lab.tif";
  TiffSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.bits = 8;
  spec.photometric = 8;
  write_tiff(file, spec, nullptr);
  return file;
}

}  // namespace vireola::testing
