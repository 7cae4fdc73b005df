#pragma once
// Reading the image files the simulated editor opens: TIFF (8 or 16 bits per sample, RGB or
// grey, strips or tiles) through libtiff, JPEG and PNG through Qt's image readers. The format is
// told by the file's first bytes, as Photoshop does, not by its extension.

#include <filesystem>

#include "sim/model/document.h"

namespace vireola::sim {

// Throws ScriptError (8800, with a detail line naming the file and the reason) when the file
// cannot be read or is of a kind the simulated editor does not open.
ImageData read_image(const std::filesystem::path& file);

}  // namespace vireola::sim
