#include "tone/tiff_fixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vireola::tone::testing {

void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const void* samples) {
  TIFF* t = TIFFOpen(path.string().c_str(), spec.big_endian ? "wb" : "wl");
  if (!t) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
  const std::uint16_t photometric =
      spec.photometric != 0xFFFF ? spec.photometric
                                 : (spec.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  if (photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> map(std::size_t{1} << spec.bits);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 257);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  if (photometric == PHOTOMETRIC_YCBCR) {
    if (spec.compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // given RGB, stored YCbCr
    } else {
      TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    }
  }
  if (spec.channels > 3) {
    std::vector<std::uint16_t> extra(spec.channels - 3u, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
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

TempDir::TempDir() {
  static std::mt19937_64 rng(std::random_device{}());
  dir_ = std::filesystem::temp_directory_path() / ("vireola_tone_" + std::to_string(rng()));
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::vector<std::uint8_t> raw_tiff(std::vector<RawEntry> entries, std::size_t pixel_bytes) {
  std::sort(entries.begin(), entries.end(),
            [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint16_t v) {
    out.push_back(v & 0xff);
    out.push_back(v >> 8);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put16(static_cast<std::uint16_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.type == 3) {
      put16(static_cast<std::uint16_t>(e.value));
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  out.resize(out.size() + pixel_bytes, 0x55);
  return out;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace vireola::tone::testing
