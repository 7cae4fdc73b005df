#pragma once
// The file header inspection done before Photoshop opens the chosen file: its colour mode and
// the description of its embedded ICC profile, learnt from headers and metadata alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireola::conversion {

struct HeaderInfo {
  // The colour-mode name ("RGB", "L", "I;16", "CMYK", "LAB", ...); empty when no reader tells.
  std::string mode;
  // The embedded profile's description, trimmed; empty without a profile or a readable one.
  std::string icc_name;
  // The information records written to the log file, in order (for tools and tests).
  std::vector<std::string> records;
};

// Tries the image reader, then a plain TIFF reader, then the Photoshop document header, each
// only when the one before failed, and reads the profile description with LittleCMS. Writes
// its findings as information records to the log file; never throws for a bad file (only for
// lack of memory).
HeaderInfo inspect_file_header(const std::filesystem::path& file_to_open);

namespace detail {
// The description of an ICC profile as the imaging library's colour module reports it (the
// English entry of the description tag), trimmed of white space; "" when the profile has no
// description. Throws std::runtime_error when `bytes` is no ICC profile.
std::string profile_description(const std::vector<std::uint8_t>& bytes);
}  // namespace detail

}  // namespace vireola::conversion
