#pragma once
// Saving a document as TIFF the way Save As does: the visible composite, RGB, at the document's
// depth, with its resolution and, when asked, its colour profile. Layers and alpha channels are
// not written.

#include <filesystem>

#include "sim/model/document.h"

namespace vireola::sim {

enum class TiffCompression { None, Lzw, Zip };

struct TiffSaveSettings {
  TiffCompression compression = TiffCompression::None;
  bool embed_profile = false;  // an untagged document has none to embed
};

// How Save As names the file for an Extension option: a name ending in ".tif" or ".tiff" (any
// case) gets that ending in lower case (Lower) or upper case (Upper), any other name gets ".tif"
// or ".TIF" added; Keep leaves the name as it is.
enum class ExtensionCase { Lower, Upper, Keep };
std::filesystem::path tiff_file_name(const std::filesystem::path& file, ExtensionCase how);

// Writes `file` (replacing a file of that name). Throws ScriptError 8800 naming the file when
// it cannot be written; a file left half-written is removed.
void save_tiff(const Document& doc, const std::filesystem::path& file,
               const TiffSaveSettings& settings);

}  // namespace vireola::sim
