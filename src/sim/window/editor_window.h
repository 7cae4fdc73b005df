#pragma once
// The simulated editor's window: what "Photoshop" holds, for a person running the program
// where Photoshop does not exist. One tab per open document shows its composite, its selection
// (as the outline of its bounds) and its colour samplers; the window follows every change the
// editor makes and never runs scripts itself. GUI thread only.
//
// Two tools answer the program's sampling dialogs by hand, through the editor's user calls
// (Editor::select_rectangle, place_color_sampler, remove_color_sampler):
// - Rectangular Marquee: drag a rectangle; its corners snap to the nearest pixel edges, so the
//   selection holds the pixels the rectangle covers; a click without a drag deselects.
// - Color Sampler: a click places a sampler on the pixel under the pointer; Alt+click on a
//   sampler removes it.
// The toolbar follows app.currentTool (a script choosing "colorSamplerTool" switches the window
// to the sampler), and a click on a tool makes it the current tool. Other tools leave the
// window's tool as it was.

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "sim/editor.h"

class QFileDialog;
class QLabel;
class QTabWidget;
class QToolButton;

namespace vireola::sim {

class DocumentView;

enum class WindowTool { Marquee, ColorSampler };

class EditorWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EditorWindow(QWidget* parent = nullptr);
  ~EditorWindow() override;

  // Shows the editor's state; the editor's updates arrive here queued on the GUI thread.
  void show_snapshot(const Snapshot& snapshot);

  WindowTool tool() const { return tool_; }
  // The window's own choice (tests); the toolbar's buttons also set app.currentTool.
  void choose_tool(WindowTool tool);

  // What is on screen (tests).
  QList<int> shown_documents() const;  // ids in tab order
  QImage shown_image(int document_id) const;
  int current_document() const;  // 0 when none
  QString status_text() const;
  // The Save dialog on screen while a script waits on one (none otherwise).
  QFileDialog* save_dialog() const;
  // The view of a document and the point in it that shows document position (x, y), for
  // tests that act with the mouse; null / (-1, -1) when the document is not shown.
  QWidget* document_view(int document_id) const;
  QPoint view_point(int document_id, double x, double y) const;

 private:
  // Opens the file dialog for a Save dialog the editor shows, or closes it (none) when that
  // ended otherwise.
  void follow_save_dialog(const std::optional<SaveRequest>& request);

  QTabWidget* tabs_;
  QLabel* status_;
  QToolButton* marquee_button_;
  QToolButton* sampler_button_;
  WindowTool tool_ = WindowTool::Marquee;
  QMap<int, DocumentView*> views_;
  QPointer<QFileDialog> save_dialog_;
};

// Starts the simulated editor, makes it the Photoshop that photoshop::dispatch() reaches, and
// opens its window (once; later calls return the same window). Call on the GUI thread after the
// QApplication exists.
EditorWindow* start_editor_window();

}  // namespace vireola::sim
