#pragma once
// The name a Photoshop-format save gives its file.

#include <filesystem>

namespace vireola::sim::actions {

// `file` with the format's extension, as Photoshop's Save As gives it: any other extension is
// replaced (a name chosen as "scan.tif" is saved as "scan.psd", never over the scan), a missing
// one added; ".psd" with `lower_case`, else ".PSD" unless the name already ends in ".psd" in any
// letter case.
std::filesystem::path photoshop_file_name(std::filesystem::path file, bool lower_case);

}  // namespace vireola::sim::actions
