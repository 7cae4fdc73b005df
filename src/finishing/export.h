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

// How the platform writes paths: on Windows a backslash and "/" both separate and no name holds
// "|"; elsewhere only "/" separates, and a name may hold a backslash and "|".
enum class PathStyle { windows, posix };
#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::posix;
#endif

struct DocInfo {
  std::string name;
  std::string path;  // empty when the document has no file
};
// Reads the document info answer, the name, "|" and the path of the document's file. On Windows
// it splits at the first "|". Elsewhere a name may hold "|" itself: the separator is the bar
// after which the document's own file follows (a path whose last component is the name), else
// the last character, for a document without a file; failing both, the first bar. Throws
// vireola::Error when the answer holds no "|".
DocInfo read_doc_info(const std::string& info, PathStyle style = NATIVE_PATH_STYLE);

// The file the proposal is made from: the source recorded for `doc_name` when there is one,
// else the document's own file `doc_path`, else its name.
std::string export_source(const std::map<std::string, std::filesystem::path>& sources,
                          const std::string& doc_name, const std::string& doc_path);

struct ProposedPath {
  std::string stem;    // the source's last component without its extension, + "_vireola"
  std::string folder;  // the source's folder, or `home`
  std::string path;    // folder/stem.psd, with forward slashes on Windows
};
// The proposal for `src` (on Windows in either form); `home` is the user's home folder.
ProposedPath propose_export_path(const std::string& src, const std::string& home,
                                 PathStyle style = NATIVE_PATH_STYLE);

}  // namespace detail
}  // namespace vireola::finishing
