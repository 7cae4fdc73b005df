/*
 * Writes a PsdImage as one PSD or PSB file in a single forward pass. write_psd has check refuse
 * what the format cannot hold, sends the fields through BigEndian to a temporary file, then
 * renames it over the target. Nothing is patched afterwards: the length of the resource section
 * comes from resources_size before its blocks are written, so a change to the blocks must be
 * matched there, and psd_file_size follows it.
 */
#include "sim/io/psd_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vireola::sim {
namespace {

// Splits values by shifts, high byte first, so the host's byte order does not matter:
// u32(0x01020304) writes 01 02 03 04. Write errors stay in the stream's state until write_psd
// tests it.
class BigEndian {
 public:
  explicit BigEndian(std::ofstream& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.put(char(v)); }
  void u16(std::uint16_t v) {
    u8(std::uint8_t(v >> 8));
    u8(std::uint8_t(v));
  }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v >> 16));
    u16(std::uint16_t(v));
  }
  void u64(std::uint64_t v) {
    u32(std::uint32_t(v >> 32));
    u32(std::uint32_t(v));
  }
  void bytes(const void* data, std::size_t n) {
    out_.write(static_cast<const char*>(data), std::streamsize(n));
  }

 private:
  std::ofstream& out_;
};

constexpr std::uint16_t RESOURCE_RESOLUTION = 1005;
constexpr std::uint16_t RESOURCE_ICC_PROFILE = 1039;

// One image resource block with an empty name: signature, id, the name as an empty Pascal
// string padded to an even length, the data length and the data padded to an even length.
std::uint64_t resource_size(std::uint64_t data) { return 4 + 2 + 2 + 4 + data + (data & 1); }

std::uint64_t resources_size(const PsdImage& image) {
  // The resolution block is always present and takes 12 + 16 = 28 bytes; a 5-byte profile would
  // add 12 + 5 + 1 = 18.
  std::uint64_t n = resource_size(16);
  if (!image.icc_profile.empty()) n += resource_size(image.icc_profile.size());
  return n;
}

std::uint64_t pixel_bytes(const PsdImage& image) {
  return std::uint64_t(image.width) * std::uint64_t(image.height) * std::uint64_t(image.channels) *
         std::uint64_t(image.bits / 8);
}

void check(const PsdImage& image, bool large) {
  if (image.bits != 8 && image.bits != 16) {
    throw std::invalid_argument("a Photoshop document of this editor has 8 or 16 bits per channel");
  }
  if (image.channels != 1 && image.channels != 3) {
    throw std::invalid_argument("a Photoshop document of this editor is RGB or greyscale");
  }
  const int side = large ? PSB_MAX_SIDE : PSD_MAX_SIDE;
  if (image.width < 1 || image.height < 1 || image.width > side || image.height > side) {
    throw std::invalid_argument("the document is " + std::to_string(image.width) + " x " +
                                std::to_string(image.height) + " pixels; the " +
                                (large ? "PSB" : "PSD") + " format takes 1 to " +
                                std::to_string(side) + " pixels a side");
  }
  // Comes after the side check, so the sizes are positive and their product fits 64 bits. Allowed
  // sides can still fail here: 30,000 x 30,000 in 8-bit RGB needs 2.7 billion bytes.
  if (!large && psd_file_size(image, false) > PSD_MAX_BYTES) {
    throw std::invalid_argument("the document needs more than the 2 GB a PSD file can hold");
  }
  // The pixel loops index the samples without bounds checks and rely on this exact count.
  if (image.samples.size() !=
      std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels)) {
    throw std::invalid_argument("the samples do not match the document's size");
  }
}

}  // namespace

// For example, a 1 x 1 RGB image of 8 bits without a profile takes 26 + 4 + 32 + 4 + 5 = 71 bytes
// as PSD.
std::uint64_t psd_file_size(const PsdImage& image, bool large) {
  const std::uint64_t header = 26;
  const std::uint64_t mode_data = 4;
  const std::uint64_t resources = 4 + resources_size(image);
  const std::uint64_t layers = large ? 8 : 4;
  const std::uint64_t data = 2 + pixel_bytes(image);
  return header + mode_data + resources + layers + data;
}

void write_psd(const std::filesystem::path& file, const PsdImage& image, bool large) {
  check(image, large);
  std::filesystem::path part = file;
  part += ".part";
  try {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create the file");
    BigEndian w(out);

    w.bytes("8BPS", 4);
    w.u16(large ? 2 : 1);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u16(std::uint16_t(image.channels));
    w.u32(std::uint32_t(image.height));
    w.u32(std::uint32_t(image.width));
    w.u16(std::uint16_t(image.bits));
    w.u16(image.channels == 3 ? 3 : 1);  // colour mode: 3 RGB, 1 greyscale

    w.u32(0);  // colour mode data

    w.u32(std::uint32_t(resources_size(image)));
    auto resource = [&](std::uint16_t id, std::uint32_t length) {
      w.bytes("8BIM", 4);
      w.u16(id);
      w.u16(0);  // empty name, padded
      w.u32(length);
    };
    // Resolution in 16.16 fixed point, shown in pixels per inch and sizes in inches.
    resource(RESOURCE_RESOLUTION, 16);
    const double ppi =
        std::isfinite(image.resolution) && image.resolution > 0 ? image.resolution : 72.0;
    // 300 ppi becomes 300 * 65536 = 19660800. The cap keeps the product within a signed 32-bit
    // long, which is all std::lround returns on some platforms.
    const auto fixed = std::uint32_t(std::lround(std::min(ppi, 32767.0) * 65536.0));
    for (int axis = 0; axis < 2; ++axis) {
      w.u32(fixed);
      w.u16(1);
      w.u16(1);
    }
    if (!image.icc_profile.empty()) {
      resource(RESOURCE_ICC_PROFILE, std::uint32_t(image.icc_profile.size()));
      w.bytes(image.icc_profile.data(), image.icc_profile.size());
      if (image.icc_profile.size() & 1) w.u8(0);
    }

    if (large) {
      w.u64(0);  // layer and mask information
    } else {
      w.u32(0);
    }

    w.u16(0);  // raw image data, planar
    const std::size_t w_px = std::size_t(image.width);
    const std::size_t channels = std::size_t(image.channels);
    std::vector<std::uint8_t> row(w_px * std::size_t(image.bits / 8));
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        // Starts at channel c of row y and then steps by the channel count: with width 4, RGB, y =
        // 2 and c = 1 the indices are 25, 28, 31 and 34.
        const std::uint16_t* src = image.samples.data() + y * w_px * channels + c;
        if (image.bits == 16) {
          for (std::size_t x = 0; x < w_px; ++x) {
            const std::uint16_t v = src[x * channels];
            row[2 * x] = std::uint8_t(v >> 8);
            row[2 * x + 1] = std::uint8_t(v);
          }
        } else {
          for (std::size_t x = 0; x < w_px; ++x) {
            // Rounds to the nearest 8-bit level, each being 257 wide: 128 gives 0, 129 gives 1 and
            // 65535 gives 255.
            row[x] = std::uint8_t((unsigned(src[x * channels]) + 128u) / 257u);
          }
        }
        w.bytes(row.data(), row.size());
      }
    }
    out.flush();
    // Flushing first brings errors from buffered data into the stream's state, so a full disk is
    // noticed before the rename.
    if (!out) throw std::runtime_error("writing failed");
    out.close();
    std::filesystem::rename(part, file);
  } catch (const std::exception& e) {
    // The stream is already closed here, having gone out of scope with the try block. The error
    // code keeps a failed removal from replacing the original error.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    throw std::runtime_error("cannot write " + file.string() + ": " + e.what());
  }
}

}  // namespace vireola::sim
