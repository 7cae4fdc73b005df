#pragma once
// The export: saves the processed document as a Photoshop document through Photoshop's own
// Save dialog, pre-filled from the file the conversion started from, then closes it and
// forgets it, so that the next conversion run may start.

#include <filesystem>
#include <map>
#include <string>

namespace vireola::finishing {

// The command of the circular export button (window thread; returns at once).
void run_export();

namespace detail {

// The file the proposal is made from: the source recorded for `doc_name` when there is one,
// else the document's own file `doc_path`, else its name.
std::string export_source(const std::map<std::string, std::filesystem::path>& sources,
                          const std::string& doc_name, const std::string& doc_path);

struct ProposedPath {
  std::string stem;    // the source's last component without its extension, + "_vireola"
  std::string folder;  // the source's folder, or `home`
  std::string path;    // folder/stem.psd with forward slashes
};
// The proposal for `src` (a path in Windows or "/" form); `home` is the user's home folder.
ProposedPath propose_export_path(const std::string& src, const std::string& home);

}  // namespace detail
}  // namespace vireola::finishing
