#include "sim/io/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/model/script_error.h"
#include "sim/render/flatten.h"

namespace vireola::sim {
namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

void quiet_tiff_handler(const char*, const char*, va_list) {}

[[noreturn]] void cannot_save(const std::filesystem::path& file, const std::string& why) {
  throw_general("Could not save \"" + file.filename().string() + "\" because " + why + ".");
}

std::uint16_t compression_tag(TiffCompression c) {
  switch (c) {
    case TiffCompression::None:
      return COMPRESSION_NONE;
    case TiffCompression::Lzw:
      return COMPRESSION_LZW;
    case TiffCompression::Zip:
      return COMPRESSION_ADOBE_DEFLATE;
  }
  return COMPRESSION_NONE;
}

bool write_all(TIFF* tif, const Document& doc, const TiffSaveSettings& settings) {
  const int bits = doc.bits == 16 ? 16 : 8;
  const auto width = std::uint32_t(doc.width);
  const auto height = std::uint32_t(doc.height);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression_tag(settings.compression));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, doc.resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, doc.resolution);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (settings.embed_profile && !doc.icc_profile.empty()) {
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(doc.icc_profile.size()),
                 doc.icc_profile.data());
  }

  // The pixels flatten would make, so a saved copy and a flattened document agree.
  const std::shared_ptr<const Raster> shared = composite_shared(doc);
  const Raster& composite = *shared;
  const std::size_t row_samples = std::size_t(width) * 3;
  // libtiff may work on the row it is given in place: it gets a copy.
  std::vector<std::uint16_t> row16(bits == 16 ? row_samples : 0);
  std::vector<std::uint8_t> row8(bits == 8 ? row_samples : 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint16_t* src = composite.samples.data() + std::size_t(y) * row_samples;
    void* line = nullptr;
    if (bits == 8) {
      for (std::size_t i = 0; i < row_samples; ++i) row8[i] = std::uint8_t(src[i] / 257);
      line = row8.data();
    } else {
      std::copy_n(src, row_samples, row16.data());
      line = row16.data();
    }
    if (TIFFWriteScanline(tif, line, y, 0) < 0) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path tiff_file_name(const std::filesystem::path& file, ExtensionCase how) {
  if (how == ExtensionCase::Keep) return file;
  std::string ext = file.extension().string();
  std::string lower = ext;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto cased = [&](std::string text) {
    if (how == ExtensionCase::Upper) {
      for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
  };
  std::filesystem::path out = file;
  if (lower == ".tif" || lower == ".tiff") {
    out.replace_extension(cased(lower));
  } else {
    out += cased(".tif");
  }
  return out;
}

void save_tiff(const Document& doc, const std::filesystem::path& file,
               const TiffSaveSettings& settings) {
  std::error_code ec;
  const auto folder = file.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    cannot_save(file, "the folder does not exist");
  }
  if (std::filesystem::is_directory(file, ec)) cannot_save(file, "a folder has that name");
  TIFFSetErrorHandler(quiet_tiff_handler);
  TIFFSetWarningHandler(quiet_tiff_handler);
  bool written = false;
  {
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.string().c_str(), "w"));
    if (!tif) cannot_save(file, "the file cannot be written");
    written = write_all(tif.get(), doc, settings) && TIFFFlush(tif.get()) == 1;
  }
  if (!written) {
    std::filesystem::remove(file, ec);
    cannot_save(file, "the disk cannot take the file");
  }
}

}  // namespace vireola::sim
