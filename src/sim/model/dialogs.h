#pragma once
// The modal dialogs of the simulated editor that an action opens when a script runs it with
// DialogModes.ALL. The script waits until the dialog is answered, as Photoshop's does: by a
// person in the editor window, or by a test through the editor's test API.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vireola::sim {

// The Save dialog: which document, the file it is pre-filled with and the format offered.
// Once a name is chosen whose file exists, the dialog asks whether to replace it: `replace`
// holds that file while the question is up; after a no the dialog is back, offering that file.
struct SaveRequest {
  int document_id = 0;
  std::string document_name;
  std::filesystem::path proposed;
  std::string format;  // "Photoshop"
  std::optional<std::filesystem::path> replace = std::nullopt;
  friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

// What a name chosen in the Save dialog comes to: the file the save writes, and whether something
// of that name is there already (a link to nowhere too: the save would replace it).
struct SaveTarget {
  std::filesystem::path file;
  bool exists = false;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows the Save dialog and waits for it: the file to write, or none when it was cancelled or
  // left unanswered. `target` says what a chosen name comes to; when that file exists the dialog
  // asks whether to replace it, and a no brings the Save dialog back, offering that file.
  virtual std::optional<std::filesystem::path> ask_save(
      const SaveRequest& request,
      const std::function<SaveTarget(const std::filesystem::path&)>& target) = 0;
};

}  // namespace vireola::sim
