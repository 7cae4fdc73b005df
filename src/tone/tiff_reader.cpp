#include "tone/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "tone/mapped_file.h"
#include "tone/tiff_support.h"

namespace vireola::tone {
namespace detail {

std::vector<std::pair<std::size_t, std::size_t>> bands(std::size_t height, std::size_t rows) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t r0 = 0; r0 < height; r0 += rows)
    out.emplace_back(r0, std::min(r0 + rows, height));
  return out;
}

void widen_8_to_16(const ImageSpan<std::uint8_t>& src, std::uint16_t* out) {
  const std::size_t row_samples = src.width * src.channels;
  for (auto [r0, r1] : bands(src.height, _band_rows(src.width))) {
    for (std::size_t y = r0; y < r1; ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint16_t* o = out + y * row_samples;
      for (std::size_t i = 0; i < row_samples; ++i) {
        o[i] = static_cast<std::uint16_t>(in[i] * 257u);
      }
    }
  }
}

}  // namespace detail

std::size_t _band_rows(std::size_t width, std::size_t bytes_per_px) {
  std::size_t product = 0;
  std::size_t rows = 0;  // a product too large to hold gives the least height
  if (detail::checked_mul(width, bytes_per_px, &product)) {
    rows = detail::BAND_TARGET_BYTES / std::max<std::size_t>(1, product);
  }
  return std::max(detail::BAND_MIN_ROWS, std::min(detail::BAND_MAX_ROWS, rows));
}

namespace {

constexpr const char* SHRANK = "the file shrank while it was read";

// ---- libtiff plumbing: reading from memory, messages captured per handle ----

struct MemorySource {
  const std::byte* data;
  std::uint64_t size;
  std::uint64_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* src = static_cast<MemorySource*>(h);
  if (n <= 0 || src->pos >= src->size) return 0;
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), src->size - src->pos);
  std::memcpy(buf, src->data + src->pos, static_cast<std::size_t>(count));
  src->pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<MemorySource*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = src->pos;
  else if (whence == SEEK_END)
    base = src->size;
  src->pos = base + off;
  return src->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemorySource*>(h)->size; }
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

using tiff::Messages;
using tiff::on_error;
using tiff::on_warning;
using tiff::OptionsPtr;
using tiff::TiffPtr;

// ---- the layout of the first image ----

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, bps = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE, fill_order = FILLORDER_MSB2LSB;
  bool tiled = false;
  SampleType type = SampleType::uint16;
  std::size_t bytes = 2;        // per sample
  std::size_t total_bytes = 0;  // all samples
  bool contig() const { return planar == PLANARCONFIG_CONTIG || spp == 1; }
};

class Reader {
 public:
  Reader(const std::filesystem::path& path, std::shared_ptr<const detail::MappedFile> map)
      : path_(path), map_(std::move(map)) {}

  Image read(const std::string& map_error) {
    open(map_error);
    read_layout();
    Image img;
    try {
      const auto offset = map_ ? plain_block_offset() : std::nullopt;
      img = offset ? from_block(*offset) : decode();
    } catch (const ImageTooLarge& e) {
      throw ImageTooLarge("cannot read TIFF file '" + path_.string() + "': " + e.what());
    }
    // A file that shrank under the map read as zeros from there on.
    if (map_ && map_->damaged()) fail(SHRANK);
    return img;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw TiffError("cannot read TIFF file '" + path_.string() + "': " + why);
  }
  std::string libtiff_says(const char* fallback) const {
    return msgs_.first_error.empty() ? fallback : msgs_.first_error;
  }

  void open(const std::string& map_error) {
    OptionsPtr opts(TIFFOpenOptionsAlloc());
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &msgs_);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, nullptr);
    const std::string name = path_.string();
    msgs_.file_name = name;
    if (map_) {
      source_ = MemorySource{map_->bytes().data(), map_->bytes().size()};
      tif_.reset(TIFFClientOpenExt(name.c_str(), "r", &source_, mem_read, mem_write, mem_seek,
                                   mem_close, mem_size, mem_map, mem_unmap, opts.get()));
      file_size_ = map_->bytes().size();
    } else {
#ifdef _WIN32
      tif_.reset(TIFFOpenWExt(path_.c_str(), "r", opts.get()));
#else
      tif_.reset(TIFFOpenExt(name.c_str(), "r", opts.get()));
#endif
      std::error_code ec;
      const auto size = std::filesystem::file_size(path_, ec);
      if (!ec) file_size_ = size;
    }
    if (!tif_) {
      // The mapping's reason is the clearer one when the file could not even be opened.
      fail(!map_ && !map_error.empty() ? map_error : libtiff_says("no readable image directory"));
    }
  }

  void read_layout() {
    TIFF* t = tif_.get();
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &lay_.width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &lay_.height)) {
      fail("the image has no dimensions");
    }
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &lay_.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &lay_.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &lay_.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &lay_.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &lay_.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &lay_.fill_order);
    lay_.tiled = TIFFIsTiled(t) != 0;
    if (lay_.spp == 0) fail("the image has no samples per pixel");

    const bool is_uint = lay_.format == SAMPLEFORMAT_UINT || lay_.format == SAMPLEFORMAT_VOID;
    const bool is_int = lay_.format == SAMPLEFORMAT_INT;
    const bool is_float = lay_.format == SAMPLEFORMAT_IEEEFP;
    std::optional<SampleType> type;
    switch (lay_.bps) {
      case 8:
        type = is_uint ? SampleType::uint8 : is_int ? SampleType::int8 : type;
        break;
      case 16:
        type = is_uint ? SampleType::uint16 : is_int ? SampleType::int16 : type;
        break;
      case 32:
        type = is_uint    ? SampleType::uint32
               : is_int   ? SampleType::int32
               : is_float ? SampleType::float32
                          : type;
        break;
      case 64:
        type = is_uint    ? SampleType::uint64
               : is_int   ? SampleType::int64
               : is_float ? SampleType::float64
                          : type;
        break;
      default:
        break;
    }
    if (!type) {
      fail("unsupported samples: " + std::to_string(lay_.bps) + " bits, sample format " +
           std::to_string(lay_.format));
    }
    lay_.type = *type;
    lay_.bytes = sample_size(lay_.type);

    std::size_t n = 0;
    if (!detail::checked_mul(lay_.width, lay_.height, &n) ||
        !detail::checked_mul(n, lay_.spp, &n) ||
        !detail::checked_mul(n, lay_.bytes, &lay_.total_bytes) ||
        !detail::checked_mul(n, 2, &n)) {  // room for the widened 8-bit form too
      fail("absurd dimensions " + dims_text());
    }
    const std::uint64_t pixels = std::uint64_t{lay_.width} * lay_.height;
    const std::uint64_t out_bytes = lay_.type == SampleType::uint8 ? n : lay_.total_bytes;
    if (pixels > MAX_IMAGE_PIXELS || out_bytes > MAX_IMAGE_BYTES) {
      fail("image too large: " + dims_text() + " needs " + std::to_string(out_bytes) +
           " bytes; the reader takes at most " + std::to_string(MAX_IMAGE_PIXELS) + " pixels and " +
           std::to_string(MAX_IMAGE_BYTES) + " bytes of samples");
    }
    check_colours();
    if (lay_.compression == COMPRESSION_NONE && file_size_ && lay_.total_bytes > *file_size_) {
      fail("dimensions " + dims_text() + " need " + std::to_string(lay_.total_bytes) +
           " bytes of samples, more than the file's " + std::to_string(*file_size_));
    }
  }

  // The analyses read channels 0, 1 and 2 as red, green and blue: only RGB (and grey, which they
  // refuse themselves) is read; CMYK, Lab, YCbCr and the like would give plausible nonsense.
  void check_colours() {
    TIFF* t = tif_.get();
    std::uint16_t pm = 0;
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &pm)) {
      pm = lay_.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    const std::string spp = std::to_string(lay_.spp) + " sample" + (lay_.spp == 1 ? "" : "s");
    switch (pm) {
      case PHOTOMETRIC_RGB:
        if (lay_.spp < 3) fail("an RGB image needs 3 samples per pixel, this one has " + spp);
        return;
      case PHOTOMETRIC_MINISBLACK:
        if (lay_.spp >= 3) fail("a grey image with " + spp + " per pixel holds no RGB colours");
        return;
      case PHOTOMETRIC_YCBCR:
        if (lay_.compression == COMPRESSION_JPEG && lay_.bps == 8) {
          // The JPEG codec gives such pictures back as RGB.
          if (TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) return;
        }
        fail("its colours are YCbCr, not RGB");
      case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
        fail(inks == INKSET_CMYK ? "its colours are CMYK, not RGB"
                                 : "its colours are separated inks, not RGB");
      }
      case PHOTOMETRIC_CIELAB:
      case PHOTOMETRIC_ICCLAB:
      case PHOTOMETRIC_ITULAB:
        fail("its colours are Lab, not RGB");
      case PHOTOMETRIC_MINISWHITE:
        fail("it is grey with white as zero, not RGB");
      case PHOTOMETRIC_PALETTE:
        fail("its samples are palette indices, not RGB colours");
      default:
        fail("its colours (photometric interpretation " + std::to_string(pm) + ") are not RGB");
    }
  }

  std::string dims_text() const {
    return std::to_string(lay_.width) + " x " + std::to_string(lay_.height) + " x " +
           std::to_string(lay_.spp) + " (" + std::to_string(lay_.bps) + "-bit)";
  }

  std::size_t row_bytes() const { return std::size_t{lay_.width} * lay_.spp * lay_.bytes; }

  // The file offset of the samples when they form one plain block that can be viewed in
  // place: uncompressed, interleaved, in strips that follow each other, in native byte order,
  // aligned for the sample type and inside the file.
  std::optional<std::uint64_t> plain_block_offset() const {
    TIFF* t = tif_.get();
    if (lay_.tiled || lay_.compression != COMPRESSION_NONE || !lay_.contig() ||
        lay_.fill_order != FILLORDER_MSB2LSB || (lay_.bytes > 1 && TIFFIsByteSwapped(t))) {
      return std::nullopt;
    }
    if (lay_.height == 0 || lay_.width == 0) return std::nullopt;
    std::uint32_t rps = lay_.height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    rps = std::clamp<std::uint32_t>(rps, 1, lay_.height);
    const std::uint32_t strips = TIFFNumberOfStrips(t);
    if (strips != (lay_.height + rps - 1) / rps) return std::nullopt;
    const std::uint64_t first = TIFFGetStrileOffset(t, 0);
    std::uint64_t next = first;
    for (std::uint32_t s = 0; s < strips; ++s) {
      const std::uint32_t rows = std::min(rps, lay_.height - s * rps);
      const std::uint64_t expected = std::uint64_t{rows} * row_bytes();
      if (TIFFGetStrileOffset(t, s) != next || TIFFGetStrileByteCount(t, s) != expected) {
        return std::nullopt;
      }
      next += expected;
    }
    if (first % lay_.bytes != 0 || next > map_->bytes().size() || next < first) {
      return std::nullopt;
    }
    return first;
  }

  int ndim() const { return lay_.spp == 1 ? 2 : 3; }

  Image from_block(std::uint64_t offset) {
    const std::byte* data = map_->bytes().data() + offset;
    if (lay_.type != SampleType::uint8) {
      return Image::wrap(map_, data, lay_.type, lay_.height, lay_.width, lay_.spp, ndim(), true);
    }
    Image out = Image::allocate(SampleType::uint16, lay_.height, lay_.width, lay_.spp, ndim());
    const ImageSpan<std::uint8_t> src{reinterpret_cast<const std::uint8_t*>(data), lay_.height,
                                      lay_.width, lay_.spp, 0};
    detail::widen_8_to_16(src, static_cast<std::uint16_t*>(out.mutable_data()));
    return out;
  }

  // Copies `count` samples of one row piece into the output: interleaved or into one channel
  // of a separated plane, widened when the file is 8-bit.
  void put(const std::byte* in, std::size_t count, std::size_t y, std::size_t x0,
           std::size_t plane) {
    const std::size_t spp = lay_.spp;
    const std::size_t step = lay_.contig() ? 1 : spp;
    const std::size_t first = (y * lay_.width + x0) * spp + (lay_.contig() ? 0 : plane);
    if (lay_.type == SampleType::uint8) {
      auto* o = static_cast<std::uint16_t*>(out_base_) + first;
      const auto* s = reinterpret_cast<const std::uint8_t*>(in);
      for (std::size_t i = 0; i < count; ++i) o[i * step] = static_cast<std::uint16_t>(s[i] * 257u);
    } else if (step == 1) {
      std::memcpy(static_cast<std::byte*>(out_base_) + first * lay_.bytes, in, count * lay_.bytes);
    } else {
      auto* o = static_cast<std::byte*>(out_base_) + first * lay_.bytes;
      for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(o + i * step * lay_.bytes, in + i * lay_.bytes, lay_.bytes);
      }
    }
  }

  // Every strip or tile must have data, and all of it inside the file, before any output is
  // allocated: a damaged directory then fails at once instead of after a huge allocation.
  void check_pieces() const {
    TIFF* t = tif_.get();
    const std::uint32_t pieces = lay_.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    if (pieces == 0) fail("the image has no strips or tiles");
    std::uint64_t data = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
      int err = 0;
      const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &err);
      const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, i, &err);
      const char* what = lay_.tiled ? "tile " : "strip ";
      if (err || count == 0) fail(what + std::to_string(i) + " has no data");
      if (file_size_ && (offset > *file_size_ || count > *file_size_ - offset)) {
        fail(what + std::to_string(i) + " lies outside the file");
      }
      data = count > UINT64_MAX - data ? UINT64_MAX : data + count;
    }
    // What the data can decode to at most: a small file that claims a large image is refused
    // before the memory for its samples is asked for. Codecs without a known bound are trusted
    // as far as the size limits go.
    const std::uint64_t ratio = max_expansion(lay_.compression);
    if (file_size_) data = std::min(data, *file_size_);
    if (ratio != 0 && data < (lay_.total_bytes + ratio - 1) / ratio) {
      fail("its " + std::to_string(data) + " bytes of image data cannot hold the " +
           std::to_string(lay_.total_bytes) + " bytes of samples it claims (" + dims_text() + ")");
    }
  }

  // The most one byte of data can decode to, per codec; 0 where there is no known bound.
  static std::uint64_t max_expansion(std::uint16_t compression) {
    switch (compression) {
      case COMPRESSION_NONE:
        return 1;
      case COMPRESSION_PACKBITS:
        return 128;  // a two-byte run gives 128 bytes
      case COMPRESSION_ADOBE_DEFLATE:
      case COMPRESSION_DEFLATE:
        return 1100;  // deflate's limit is 1032 to 1
      case COMPRESSION_LZW:
      case COMPRESSION_JPEG:
        return 4096;  // a 9- to 12-bit code gives at most 4096 bytes; an 8 x 8 block takes 2 bits
      default:
        return 0;
    }
  }

  // A buffer for one strip or tile piece: uninitialised pages, an error when refused.
  static std::shared_ptr<std::byte> piece_buffer(std::uint64_t bytes) {
    auto buf = detail::allocate_pages(static_cast<std::size_t>(bytes));
    if (!buf)
      throw ImageTooLarge("image too large: a piece of " + std::to_string(bytes) + " bytes");
    return buf;
  }

  // The output, allocated once the first piece has decoded: a tiny file that claims a huge image
  // fails before anything of that size is asked for.
  void make_output() {
    if (out_.has_storage()) return;
    const SampleType out_type = lay_.type == SampleType::uint8 ? SampleType::uint16 : lay_.type;
    out_ = Image::allocate(out_type, lay_.height, lay_.width, lay_.spp, ndim());
    out_base_ = out_.mutable_data();
  }

  Image decode() {
    TIFF* t = tif_.get();
    if (lay_.height == 0 || lay_.width == 0) {
      make_output();
      return out_;
    }
    check_pieces();
    const std::size_t planes = lay_.contig() ? 1 : lay_.spp;
    const std::size_t px_samples = lay_.contig() ? lay_.spp : 1;

    if (lay_.tiled) {
      std::uint32_t tw = 0, th = 0;
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
      const std::uint64_t tile_row = std::uint64_t{tw} * px_samples * lay_.bytes;
      if (tw == 0 || th == 0 || static_cast<std::uint64_t>(TIFFTileSize64(t)) != tile_row * th) {
        fail("unsupported tile layout");
      }
      // Only the rows of a tile that lie in the image are decoded, so a tile far larger than the
      // image asks for no more than the image's height of tile rows.
      const std::uint64_t rows_max = std::min<std::uint64_t>(th, lay_.height);
      if (tile_row * rows_max > lay_.total_bytes + (std::uint64_t{64} << 20)) {
        fail("tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
             " pixels do not fit an image of " + dims_text());
      }
      const auto buf = piece_buffer(tile_row * rows_max);
      for (std::size_t p = 0; p < planes; ++p) {
        for (std::uint32_t ty = 0; ty < lay_.height; ty += th) {
          const std::size_t rows = std::min<std::size_t>(th, lay_.height - ty);
          const auto want = static_cast<tmsize_t>(tile_row * rows);
          for (std::uint32_t tx = 0; tx < lay_.width; tx += tw) {
            const auto tile = TIFFComputeTile(t, tx, ty, 0, static_cast<std::uint16_t>(p));
            if (TIFFReadEncodedTile(t, tile, buf.get(), want) != want) {
              fail("tile " + std::to_string(tile) +
                   " cannot be decoded: " + libtiff_says("truncated or corrupt data"));
            }
            make_output();
            const std::size_t cols = std::min<std::size_t>(tw, lay_.width - tx);
            for (std::size_t r = 0; r < rows; ++r) {
              put(buf.get() + r * tile_row, cols * px_samples, ty + r, tx, p);
            }
          }
        }
      }
      return out_;
    }

    const std::uint64_t line_bytes = std::uint64_t{lay_.width} * px_samples * lay_.bytes;
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(t)) != line_bytes) {
      fail("unsupported strip layout (subsampled or packed samples)");
    }
    const auto line = piece_buffer(line_bytes);
    for (std::size_t p = 0; p < planes; ++p) {
      for (std::uint32_t y = 0; y < lay_.height; ++y) {
        if (TIFFReadScanline(t, line.get(), y, static_cast<std::uint16_t>(p)) != 1) {
          fail("row " + std::to_string(y) +
               " cannot be decoded: " + libtiff_says("truncated or corrupt data"));
        }
        make_output();
        put(line.get(), lay_.width * px_samples, y, 0, p);
      }
    }
    return out_;
  }

  std::filesystem::path path_;
  std::shared_ptr<const detail::MappedFile> map_;
  MemorySource source_{nullptr, 0};
  Messages msgs_;
  TiffPtr tif_;
  Layout lay_;
  std::optional<std::uint64_t> file_size_;
  Image out_;
  void* out_base_ = nullptr;
};

}  // namespace

Image _read_tiff_16bit(const std::filesystem::path& path) {
  std::shared_ptr<const detail::MappedFile> map;
  std::string map_error;
  try {
    map = detail::MappedFile::open(path);
  } catch (const std::system_error& e) {
    // Absorbed: the decode below tries again. When the file cannot even be opened, the
    // system's reason is the clearest one to report.
    const auto c = e.code();
    if (c == std::errc::no_such_file_or_directory || c == std::errc::permission_denied ||
        c == std::errc::is_a_directory) {
      map_error = c.message();
    }
  }
  Image img = Reader(path, map).read(map_error);
  return img;
}

}  // namespace vireola::tone
