#pragma once
// The simulated editor's window: what "Photoshop" holds, for a person running the program
// where Photoshop does not exist. One tab per open document shows its composite, its selection
// (as the outline of its bounds) and its colour samplers; the Layers panel beside it lists the
// active document's layers. The window follows the editor through snapshots and never runs
// scripts itself: what a person does goes to the editor's user calls. GUI thread only.
//
// The window thread never waits for the editor's thread: a script may be waiting on the window
// (a save with dialogs waits for the Save dialog shown here), and the program's window shares
// this thread. Every action of a person (a click, a tab, a tool, the Opacity box, Close, Save As,
// Quit) is queued to the editor's thread with Editor::queue_user_call, in the order it was made
// and behind a script that runs, and the window goes on at once; its effect comes back through
// the next snapshot, as a script's changes do. An action that fails there (the document is gone,
// the layer was removed) changes nothing and the status bar says why. What a question needs to
// know (which documents hold changes, a document's name and file) comes from the last snapshot.
//
// Two tools answer the program's sampling dialogs by hand, through the editor's user calls
// (Editor::select_rectangle, place_color_sampler, remove_color_sampler,
// remove_all_color_samplers):
// - Rectangular Marquee: drag a rectangle; its corners snap to the nearest pixel edges, so the
//   selection holds the pixels the rectangle covers; a click without a drag deselects.
// - Color Sampler: a click places a sampler on the pixel under the pointer; Alt+click on a
//   sampler removes it, and a right-click on one offers Delete (that sampler) and Delete All
//   (every sampler of the document), for desktops that take Alt+click for moving windows.
// The tool buttons show app.currentTool (none checked while it is another tool), and a click on
// one makes it the current tool. With another tool current the mouse keeps the window's last
// tool.
//
// The close box, File > Quit and Ctrl+Q quit the editor, as quitting Photoshop does: each
// document holding unsaved changes is asked about first (Save / Don't Save / Cancel; Cancel, or
// a Save As given up, keeps everything open and the editor running); then the editor quits
// (Editor::quit_later: its documents are gone, the program's calls fail as calls to a Photoshop
// that is gone) and the window goes. The program's next connection check (its first call,
// Version) starts the editor again (Editor::launch), and the window comes back, raised and restored
// if it was minimised, when a document opens, when a document is brought forward (not when one
// comes forward because the active one closed), when the current tool changes and when a Save
// dialog opens. It keeps the place and size it was given for the life of the process.
//
// The Layers panel lists, top to bottom, each layer's eye (a click shows or hides it), name,
// kind, mask mark (filled: the mask holds a picture; hollow: it reveals all), blend mode,
// opacity and colour label; the active layer is bold and selected, a click on a row makes its
// layer active, and the Opacity box edits the active layer.
//
// File > Close (Ctrl+W, or a tab's close button) closes the current document, asking first
// (Save / Don't Save / Cancel) when it holds unsaved changes; File > Save As (Ctrl+Shift+S)
// saves it in the Photoshop format. Both Save dialogs name the file as the editor's save does
// (actions::photoshop_file_name: an image format's extension becomes ".psd", any other name keeps
// its dots and gets ".psd" added) and ask before replacing an existing file (a link to nowhere
// too); a no goes back to the dialog with that name, and only its Cancel ends the save.

#include <QIcon>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "sim/editor.h"

class QAction;
class QFileDialog;
class QLabel;
class QMessageBox;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace vireola::sim {

class DocumentView;

enum class WindowTool { Marquee, ColorSampler };

// The columns of the Layers panel, left to right.
enum class LayerColumn { Eye, Name, Kind, Mask, Blend, Opacity, Label };

class EditorWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EditorWindow(QWidget* parent = nullptr);
  ~EditorWindow() override;

  // Shows the editor's state; the editor's updates arrive here queued on the GUI thread,
  // several at once handed over as the latest.
  void show_snapshot(const Snapshot& snapshot);

  WindowTool tool() const { return tool_; }
  // The window's own choice (tests); the toolbar's buttons also set app.currentTool.
  void choose_tool(WindowTool tool);

  // File > Close and File > Save As on a document (the menu acts on the current tab).
  void close_document(int document_id);
  void save_document_as(int document_id);

  // What is on screen (tests).
  QList<int> shown_documents() const;  // ids in tab order
  QImage shown_image(int document_id) const;
  int current_document() const;  // 0 when none
  QString status_text() const;
  QTreeWidget* layers_panel() const { return layers_; }
  QSpinBox* opacity_box() const { return opacity_; }
  // The Save dialog on screen while a script waits on one (none otherwise).
  QFileDialog* save_dialog() const;
  // The window's own Save As dialog, and the question box on screen (whether to close a
  // changed document, or to replace a file); none when none is up.
  QFileDialog* save_as_dialog() const;
  QMessageBox* question() const;
  // The view of a document and the point in it that shows document position (x, y), for
  // tests that act with the mouse; null / (-1, -1) when the document is not shown.
  QWidget* document_view(int document_id) const;
  QPoint view_point(int document_id, double x, double y) const;

  // Shows the window again, raised, restored when minimised.
  void bring_back();

  // File > Quit: asks about each changed document, then quits the editor (see above).
  void quit_editor();
  // Places the window beside `program`'s, to its right, over the rest of the screen's available
  // width and height (start-up: the program's window stands always on top at the left).
  void place_beside(const QWidget& program);

 signals:
  // The editor was quit from this window.
  void editor_quit();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Opens the file dialog for a Save dialog the editor shows, the replace question once a
  // file is chosen that exists, or closes them (none) when the dialog ended otherwise.
  void follow_save_dialog(const std::optional<SaveRequest>& request);
  void show_layers(const DocumentInfo* doc);
  // Asks whether to replace the target's file when it exists, then calls `then(true)` (go
  // ahead) or `then(false)`; at once when it does not exist.
  void ask_replace(const SaveTarget& target, std::function<void(bool)> then);
  // The window's Save As of a document, its dialog offering `offer` (by default the document's
  // own name as a Photoshop document); `saved(true)` once written, `saved(false)` when cancelled
  // or failed. A no to replacing a file brings the dialog back.
  void save_as(int document_id, std::function<void(bool)> saved,
               std::optional<std::filesystem::path> offer = std::nullopt);
  void show_question(QMessageBox* box);
  // Queues a user call to the editor's thread and returns at once. `done` hears on the window
  // thread why it failed, or none; without it a failure shows in the status bar.
  void user_call(std::function<void()> call,
                 std::function<void(std::optional<std::string>)> done = {});
  // Asks whether to save the changed document `name` before it goes: `go` runs after Don't
  // Save, or after Save once its Save As has written the file; Cancel, or a Save As given up,
  // runs nothing.
  void ask_to_save(int document_id, const std::string& name, std::function<void()> go);
  // The quit's questions: the next changed document not in `asked`, else the quit itself.
  void ask_before_quit(std::set<int> asked);
  // Hidden with the editor gone, its place kept for when it comes back.
  void go_away();

  QTabWidget* tabs_;
  QTreeWidget* layers_;
  QSpinBox* opacity_;
  QLabel* status_;
  QToolButton* marquee_button_;
  QToolButton* sampler_button_;
  QAction* save_as_action_;
  QAction* close_action_;
  WindowTool tool_ = WindowTool::Marquee;
  QMap<int, DocumentView*> views_;
  QMap<int, DocumentInfo> infos_;
  QIcon eye_;
  int layers_document_ = 0;  // whose layers the panel lists
  bool following_ = false;   // the window changes itself after the editor: no user calls
  QPointer<QFileDialog> save_dialog_;
  QPointer<QFileDialog> save_as_dialog_;
  QPointer<QMessageBox> question_;
};

// Starts the simulated editor, makes it the Photoshop that photoshop::dispatch() reaches (which
// starts it again when it has quit), and opens its window (once; later calls return the same
// window). Call on the GUI thread after the QApplication exists.
EditorWindow* start_editor_window();

// The program's end: the editor is an application of its own and keeps its documents. While its
// window shows documents this turns the event loop until the editor is quit from the window;
// with none it returns at once. Then the window is deleted. GUI thread, after the program's
// event loop has ended.
void run_editor_to_its_end();

}  // namespace vireola::sim
