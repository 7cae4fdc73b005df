#pragma once
// The camera RAW file name extensions the program knows, in lower case with their dot.

#include <array>
#include <string_view>

namespace vireola {

// Those a run turns into a linear TIFF itself before the editor opens the file.
inline constexpr std::array<std::string_view, 8> CONVERTED_RAW_EXTENSIONS{
    ".cr2", ".cr3", ".nef", ".arw", ".raf", ".orf", ".rw2", ".dng"};

// Every one the input dialog's "RAW files" filter offers: the converted ones, then those the
// editor opens itself.
inline constexpr std::array<std::string_view, 17> RAW_EXTENSIONS{
    ".cr2", ".cr3", ".nef", ".arw", ".raf", ".orf", ".rw2", ".dng", ".raw",
    ".rwl", ".pef", ".srw", ".x3f", ".3fr", ".erf", ".mrw", ".nrw"};

}  // namespace vireola
