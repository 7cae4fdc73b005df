#pragma once
// The name a Photoshop-format save gives its file.

#include <filesystem>

#include "sim/model/dialogs.h"

namespace vireola::sim::actions {

// `file` with the format's extension, as Photoshop's Save As gives it. An image format's
// extension (".tif", ".tiff", ".psb", ".jpg", ".jpeg", ".png", and the RAW ones the program
// knows, core/raw_extensions.h) is replaced, so that a name chosen as "scan.tif" is saved as
// "scan.psd", never over the scan; any other name keeps all its text and has the extension added
// ("my scan v1.2" becomes "my scan v1.2.psd"). The extension is ".psd" with `lower_case`, else
// ".PSD" unless the name already ends in ".psd" in any letter case. Both Save dialogs of the
// editor and its save command name their file with this.
std::filesystem::path photoshop_file_name(std::filesystem::path file, bool lower_case);

// What a name chosen in a Save dialog comes to: the file photoshop_file_name gives, and whether
// anything of that name is there, a link to nowhere too (the save would replace it).
SaveTarget save_target(const std::filesystem::path& name, bool lower_case);

}  // namespace vireola::sim::actions
