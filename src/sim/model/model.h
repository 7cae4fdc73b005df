#pragma once
// The simulated editor's document model, in plain C++ (no script or widget types). The script
// objects, the Action Manager, the test API and the editor window all work on it; everything here
// runs on the editor's thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/model/clipboard.h"
#include "sim/model/dialogs.h"
#include "sim/model/document.h"
#include "sim/model/tools.h"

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
  // Brings a document forward, as a click on its tab does; throws ScriptError 1302 for an id
  // no open document has.
  void activate(int id) { active_ = document(id).id; }
  void close(int id);

  bool palettes_visible() const { return palettes_visible_; }
  void toggle_palettes() { palettes_visible_ = !palettes_visible_; }
  int display_dialogs() const { return display_dialogs_; }
  void set_display_dialogs(int mode) { display_dialogs_ = mode; }

  const std::string& current_tool() const { return current_tool_; }
  // Throws ScriptError 8800 for an id that names no tool.
  void set_current_tool(const std::string& id);

  // Preferences > Performance > History States.
  int history_states() const { return history_states_; }
  void set_history_states(int n) { history_states_ = n; }

  // The Photoshop settings folder whose "WorkSpaces" folders list the installed workspaces;
  // empty when there is none.
  const std::filesystem::path& settings_folder() const { return settings_folder_; }
  void set_settings_folder(std::filesystem::path folder) { settings_folder_ = std::move(folder); }
  // The workspace selected last, empty before any.
  const std::string& workspace() const { return workspace_; }
  void set_workspace(std::string name) { workspace_ = std::move(name); }

  // Preferences > File Handling > Maximize PSD and PSB File Compatibility: "ALWAYS", "ASK" or
  // "NEVER" (Photoshop's default is to ask).
  const std::string& maximize_compatibility() const { return maximize_compatibility_; }
  // Throws ScriptError 1220 for another value.
  void set_maximize_compatibility(const std::string& value);

  // The clipboard, shared by every document; none until something is copied.
  const std::shared_ptr<const ClipboardImage>& clipboard() const { return clipboard_; }
  void set_clipboard(std::shared_ptr<const ClipboardImage> c) { clipboard_ = std::move(c); }

  // A fault for tests: the next Action Manager event of this ID fails with a general error
  // carrying `detail`, before its handler runs. `take_event_failure` hands it over once.
  void fail_next_event(std::uint32_t event, std::string detail) {
    event_failure_ = std::make_pair(event, std::move(detail));
  }
  std::optional<std::string> take_event_failure(std::uint32_t event) {
    if (!event_failure_ || event_failure_->first != event) return std::nullopt;
    std::string detail = std::move(event_failure_->second);
    event_failure_.reset();
    return detail;
  }

  // Where the modal dialogs of actions run with DialogModes.ALL are shown; none: no dialog
  // can be shown, and such an action fails.
  DialogHost* dialog_host() const { return dialog_host_; }
  void set_dialog_host(DialogHost* host) { dialog_host_ = host; }

 private:
  std::vector<Document> documents_;
  std::optional<int> active_;
  int next_id_ = 1;
  bool palettes_visible_ = true;
  int display_dialogs_ = 1;  // DialogModes.ALL
  std::string current_tool_{DEFAULT_TOOL};
  int history_states_ = 50;
  std::filesystem::path settings_folder_;
  std::string workspace_;
  std::string maximize_compatibility_{"ASK"};
  std::shared_ptr<const ClipboardImage> clipboard_;
  DialogHost* dialog_host_ = nullptr;
  std::optional<std::pair<std::uint32_t, std::string>> event_failure_;
};

}  // namespace vireola::sim
