#include "conversion/header_fixtures.h"

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vireola::conversion::testing {

Bytes icc_profile(const std::wstring& description, std::size_t padding) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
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
  Bytes out(size);
  cmsSaveProfileToMem(profile, out.data(), &size);
  cmsCloseProfile(profile);
  return out;
}

void write_tiff(const std::filesystem::path& path, const TiffFixture& spec) {
  TIFF* t = TIFFOpen(path.c_str(), spec.big_endian ? "wb" : "wl");
  if (!t) throw std::runtime_error("cannot write " + path.string());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
  if (!spec.extra.empty()) {
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(spec.extra.size()),
                 spec.extra.data());
  }
  std::vector<std::uint16_t> colormap;
  if (spec.photometric == PHOTOMETRIC_PALETTE) {
    colormap.assign(std::size_t{1} << spec.bits, 0);
    TIFFSetField(t, TIFFTAG_COLORMAP, colormap.data(), colormap.data(), colormap.data());
  }
  if (spec.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  if (spec.icc) {
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc->size()),
                 spec.icc->data());
  }
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(TIFFStripSize(t)), 0);
  TIFFWriteEncodedStrip(t, 0, zeros.data(), static_cast<tmsize_t>(zeros.size()));
  TIFFClose(t);
}

namespace {

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool write_png_file(std::FILE* f, const PngFixture& spec) {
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

void write_png(const std::filesystem::path& path, const PngFixture& spec) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  const bool ok = write_png_file(f, spec);
  std::fclose(f);
  if (!ok) throw std::runtime_error("libpng refused " + path.string());
}

void write_jpeg(const std::filesystem::path& path, int components,
                const std::optional<Bytes>& icc) {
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

Bytes psd_bytes(const PsdFixture& spec) {
  const std::uint32_t width = 4, height = 2;
  Bytes out;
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

  Bytes resources;
  if (spec.icc) {
    const Bytes& icc = *spec.icc;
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

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
  static std::mt19937_64 rng(std::random_device{}());
  dir_ = std::filesystem::temp_directory_path() / ("vireola_header_" + std::to_string(rng()));
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace vireola::conversion::testing
