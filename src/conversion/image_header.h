#pragma once
// The readers behind the file header inspection.
//
// open_image is the program's own small image library: it opens TIFF, JPEG, PNG and Photoshop
// (version 1) files far enough to tell their colour mode and their embedded ICC profile, and
// names the mode as the common Python imaging library does for the same file ("RGB", "L",
// "I;16", "P", "PA", "CMYK", "LAB", ...). Where that library refuses a layout (a 16-bit Lab
// TIFF, a 16-bit Photoshop document), so does open_image, so the inspection falls back to the
// plainer readers below exactly as it would there.
//
// All readers look at headers and metadata only: no pixel data is decoded or even read, and no
// allocation follows a size the file declares beyond MAX_ICC_BYTES.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireola::conversion::image_header {

// Embedded profiles larger than this are not read (the largest real ones are a few MB).
inline constexpr std::size_t MAX_ICC_BYTES = std::size_t{64} << 20;

// An embedded ICC profile: its bytes, or, when they were not taken, why (`error` set).
struct Profile {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

struct ImageHeader {
  std::string mode;
  std::optional<Profile> icc;  // no value: the file has no profile entry
};

// A reader's refusal; what() is the reason, for the inspection's records.
class HeaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first reader. Throws HeaderError when it cannot open the file.
ImageHeader open_image(const std::filesystem::path& file);

// The first page of a TIFF file as a plain TIFF reader sees it, whatever its pixel layout.
struct TiffPage {
  int photometric = 0;             // tag 262; a file without it reads as 0 (WhiteIsZero)
  std::optional<Profile> icc;      // tag 34675
};

// The second reader. Throws HeaderError when the file is no readable TIFF.
TiffPage read_tiff_first_page(const std::filesystem::path& file);

// The mode names of the TIFF photometric values the inspection knows ("" for the others).
std::string photometric_mode(int photometric);

// The mode named by a Photoshop document's first 26 bytes: "" when `head` is shorter, does not
// begin with "8BPS", or holds a colour mode without a name here.
std::string psd_header_mode(const std::vector<std::uint8_t>& head);

}  // namespace vireola::conversion::image_header
