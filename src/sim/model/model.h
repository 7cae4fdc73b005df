#pragma once
// The simulated editor's document model, in plain C++ (no script or widget types). The script
// objects, the Action Manager, the test API and the editor window all work on it; everything here
// runs on the editor's thread.

#include <filesystem>
#include <optional>
#include <vector>

#include "sim/model/document.h"

namespace vireola::sim {

// The editor's whole state: the open documents in the order they were opened, the active one,
// and the application-wide settings scripts can see.
class Model {
 public:
  // Opens a new document holding `image` as its Background layer and makes it active; when a
  // document of the same file is already open it is made active instead. Returns its id.
  int open(ImageData image, const std::filesystem::path& file);

  const std::vector<Document>& documents() const { return documents_; }
  std::vector<int> document_ids() const;
  // Throws ScriptError 1302 when no open document has this id.
  const Document& document(int id) const;
  Document& document(int id);
  // The active document's id; throws ScriptError 1302 when none is open.
  int active_id() const;
  void close(int id);

  bool palettes_visible() const { return palettes_visible_; }
  void toggle_palettes() { palettes_visible_ = !palettes_visible_; }
  int display_dialogs() const { return display_dialogs_; }
  void set_display_dialogs(int mode) { display_dialogs_ = mode; }

 private:
  std::vector<Document> documents_;
  std::optional<int> active_;
  int next_id_ = 1;
  bool palettes_visible_ = true;
  int display_dialogs_ = 1;  // DialogModes.ALL
};

}  // namespace vireola::sim
