#pragma once
// The simulated editor: the stand-in for one Photoshop process where Photoshop does not exist.
// It owns a thread with the script engine and the document model; application objects are
// handles to it, and every call, from whichever thread, is carried out on that thread one at a
// time, the caller waiting as for a COM call into another process.
//
// Needs a QCoreApplication (the script engine does). When the application object is destroyed
// the editor stops; later calls fail as calls to a Photoshop that is gone.

#include <QImage>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "photoshop/application.h"
#include "sim/model/adjustment.h"
#include "sim/model/dialogs.h"
#include "sim/model/document.h"

namespace vireola::sim {

// The version text the simulated editor answers to `Version` and `app.version`.
inline constexpr const char* VERSION_TEXT = "26.0.0";

// One row of the Layers panel.
struct LayerInfo {
  int id = 0;
  std::string name;
  // "curves", "levels", "hue/saturation", "channel mixer", "exposure", "invert" or "pixels"
  // (the Background too).
  std::string kind;
  bool visible = true;
  bool background = false;    // takes no opacity or blend mode
  bool mask = false;          // has a layer mask
  bool mask_painted = false;  // the mask holds a picture (else it reveals all)
  std::string blend;          // "Normal", "Divide", "Color", "Luminosity", "Darken", "Screen"
  double opacity = 100.0;     // percent
  std::string label;          // "", "Red", "Orange", "Yellow", "Green", "Blue", "Violet", "Gray"
  bool active = false;
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

// One open document as the test API and the editor window see it.
struct DocumentInfo {
  int id = 0;
  std::string name;
  std::filesystem::path file;  // empty when the document has no file
  int width = 0;
  int height = 0;
  int bits = 8;
  std::string mode;     // "RGB", "GRAYSCALE", "CMYK", "LAB", "INDEXEDCOLOR"
  std::string profile;  // the embedded profile's description; empty when untagged
  bool active = false;
  bool modified = false;                 // changed since it was opened or saved
  std::vector<std::string> layer_names;  // top-most first
  std::vector<LayerInfo> layers;         // top-most first
  std::string active_layer;
  // The selection's bounds (left, top, right, bottom; right and bottom exclusive), none when
  // nothing is selected.
  std::optional<std::array<int, 4>> selection;
  std::vector<std::array<double, 2>> color_samplers;  // x, y in the order they were placed
  std::vector<std::string> channels;                  // the alpha channels' names
};

// The editor's state as the window shows it; previews are at most PREVIEW_SIDE pixels wide or
// high.
struct Snapshot {
  struct View {
    DocumentInfo info;
    QImage preview;
  };
  std::vector<View> documents;  // in the order they were opened
  bool palettes_visible = true;
  std::string current_tool;  // app.currentTool
  bool quit = false;         // the editor has quit (Photoshop is gone)
};
inline constexpr int PREVIEW_SIDE = 1024;

class Editor {
 public:
  // The process's editor, started on first use. Throws photoshop::ComError when there is no
  // QCoreApplication to run it in.
  static Editor& instance();

  // The calls of an application object. Each one is subject to the injected faults below.
  std::string version();
  photoshop::ScriptValue do_javascript(const std::string& source);
  void open(const std::filesystem::path& file);
  void set_display_dialogs(int mode);

  // Test API. These calls are not application calls: they neither consume nor meet the
  // injected faults, and work also after quit().
  int open_document(const std::filesystem::path& file);  // returns the document's id
  std::vector<DocumentInfo> documents();
  std::vector<std::string> layer_names(int document_id);  // top-most first
  // A copy of the whole document model (its pixels are shared, not copied), for tests that
  // look at layers, masks and settings. Throws ScriptError 1302 for an unknown id.
  Document document_model(int document_id);
  // The composite's colour at one pixel, in 16-bit levels.
  std::array<int, 3> composite_pixel(int document_id, int x, int y);
  // The layer mask of the top-most layer of that name (none when it has no mask), and the
  // document's target channel: "composite", or the layer's name + " mask".
  std::optional<Mask> layer_mask(int document_id, const std::string& layer_name);
  std::string target_channel(int document_id);
  bool palettes_visible();
  int display_dialogs();
  // A user's hands in the editor window (its tools call these too). A rectangular marquee
  // selection of the pixels left..right-1 x top..bottom-1, replacing any; a rectangle holding no
  // pixel of the document deselects, as a click without a drag does.
  void select_rectangle(int document_id, int left, int top, int right, int bottom);
  void deselect(int document_id);
  // A click with the colour-sampler tool on pixel (x, y): false, and nothing placed, when the
  // document holds the most samplers already or the pixel lies outside it.
  bool place_color_sampler(int document_id, int x, int y);
  // Removes the sampler at this index of the document's list (an Alt-click on it, or its menu's
  // Delete); false when there is none.
  bool remove_color_sampler(int document_id, std::size_t index);
  // Removes every sampler of the document (the sampler menu's Delete All); returns how many.
  std::size_t remove_all_color_samplers(int document_id);
  DocumentInfo document_info(int document_id);
  // A click on a tool of the window's toolbar: it becomes app.currentTool. False for an id that
  // names no tool.
  bool choose_tool(const std::string& tool_id);
  // A person's work on documents and the Layers panel. Each throws ScriptError 1302 for an id
  // that names no open document or layer; the Background takes no opacity (ScriptError 8800).
  void activate_document(int document_id);  // a click on its tab
  void close_document(int document_id);     // closed without saving
  // File > Save As: the document saved where `file` says, in the Photoshop format, through the
  // same writer as a script's save (the extension becomes the format's); returns the file
  // written. Throws ScriptError when it cannot be saved.
  std::filesystem::path save_document_as(int document_id, const std::filesystem::path& file);
  void select_layer(int document_id, int layer_id);
  void set_layer_visible(int document_id, int layer_id, bool visible);
  void set_layer_opacity(int document_id, int layer_id, double percent);
  // A person's action, for the window, which must never wait for the editor's thread: `call`
  // (any of the calls above) is queued behind every call before it, a running script included,
  // and this returns at once. `done` then hears on the editor's thread why it failed (the
  // document or layer is gone: it changed nothing), or none; it must not block.
  void queue_user_call(std::function<void()> call,
                       std::function<void(std::optional<std::string>)> done);
  // True while the editor carries out a call (answers at once, without queueing).
  bool busy() const;
  // True while a script runs (answers at once).
  bool script_running() const;
  std::vector<std::string> scripts_run();  // the last 1000 script texts received, oldest first
  // The next application call fails with this HRESULT and description instead of running.
  void fail_next_call(std::int32_t hresult, std::string description);
  // The next Action Manager event `event` (a char ID such as "CpyM", or a string ID) fails
  // with a general error (8800) carrying `detail`, inside the script that sends it.
  void fail_next_event(const std::string& event, std::string detail);
  // The next application call waits this long before it runs (the editor is busy meanwhile).
  void slow_next_call(std::chrono::milliseconds delay);
  // Photoshop quits: its documents are gone and every later application call fails with
  // RPC_E_DISCONNECTED. A script running meanwhile is interrupted, its call failing with
  // RPC_S_CALL_FAILED, as are scripts waiting behind it (RPC_E_DISCONNECTED); restart() and
  // relaunch() do the same to the calls of the Photoshop they replace.
  void quit();
  bool has_quit();
  // quit() without waiting: the running script is interrupted at once, and the rest is queued
  // behind the calls before it (the window's File > Quit, which must not wait on a script).
  void quit_later();
  // Starts the editor again when it has quit (as COM activation starts Photoshop when it is not
  // running), as relaunch() does; returns whether it had quit. Every later call is answered.
  bool launch();
  // A fresh editor: no documents, palettes shown, no pending faults, ids from the start, default
  // preferences and switches, nothing stored.
  void restart();
  // Photoshop quits and starts again (after quit() too): documents, script globals and the
  // custom options stored not persistent are gone; preferences, persistent custom options, the
  // workspace last selected and the test switches below stay.
  void relaunch();

  // A script call running longer than this is interrupted and fails with RPC_E_TIMEOUT
  // (0x8001011F); zero, the default, sets no limit. Kept over relaunch(), not over restart().
  void set_call_time_limit(std::chrono::milliseconds limit);

  // Preferences > Performance > History States (any number, for tests of the callers).
  void set_history_states(int n);
  // Colour settings that convert a tagged RGB file into the working space (sRGB) on opening,
  // as Photoshop's "Convert to Working RGB" policy does; off by default ("Preserve Embedded
  // Profiles").
  void set_convert_on_open(bool convert);
  // The settings folder whose "WorkSpaces" folders hold the installed workspaces. By default
  // $APPDATA/Adobe/Adobe Photoshop 2025/Adobe Photoshop 2025 Settings (made when the editor
  // starts, as Photoshop makes it), where start-up installs the program's workspace; none when
  // APPDATA is not set. An empty path: no settings folder.
  void set_settings_folder(const std::filesystem::path& folder);
  std::filesystem::path settings_folder();
  std::string current_tool();
  std::string workspace();  // the workspace selected last, empty before any

  // Called on the editor's thread with the new state after every change; an empty function
  // removes it. The window uses it; it must not block.
  void set_observer(std::function<void(const Snapshot&)> observer);

  // The Save dialog a script waits on (a "save" run with DialogModes.ALL), none when none is
  // up. The test API and the window answer it with the file chosen, or cancel it (the script
  // then fails with error 8007, as Photoshop's does); each returns false when no dialog is up.
  // When the file chosen (with the format's extension) exists the dialog stays up asking whether
  // to replace it (its request's `replace` names the file): answer_replace says yes or no. A no
  // takes the dialog back to choosing a name, its request now offering that file and asking
  // nothing, to be answered again or cancelled; cancel_save_dialog cancels in either state.
  // Restarting, quitting or stopping the editor cancels a dialog still up.
  std::optional<SaveRequest> save_dialog();
  bool answer_save_dialog(const std::filesystem::path& file);
  bool answer_replace(bool replace);
  bool cancel_save_dialog();
  // While on, every Save dialog is confirmed at once with the file it offers, replacing it when
  // it exists, as if the user pressed Save (tests that run scripts with no one to answer).
  // Lasts across restarts.
  void accept_save_dialogs(bool accept);
  // Called on the editor's thread when a dialog opens (with its request) and when it ends
  // (with none); it must not block. The window uses it to show a file dialog.
  void set_dialog_observer(std::function<void(const std::optional<SaveRequest>&)> observer);

  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  struct Impl;

 private:
  Editor();
  std::unique_ptr<Impl> d_;
};

}  // namespace vireola::sim
