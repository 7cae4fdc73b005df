#pragma once
// The simulated editor's window: what "Photoshop" holds, for a person running the program
// where Photoshop does not exist. One tab per open document shows its composite; the window
// follows every change the editor makes and never runs scripts itself. GUI thread only.

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "sim/editor.h"

class QFileDialog;
class QLabel;
class QTabWidget;

namespace vireola::sim {

class DocumentView;

class EditorWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EditorWindow(QWidget* parent = nullptr);
  ~EditorWindow() override;

  // Shows the editor's state; the editor's updates arrive here queued on the GUI thread.
  void show_snapshot(const Snapshot& snapshot);

  // What is on screen (tests).
  QList<int> shown_documents() const;  // ids in tab order
  QImage shown_image(int document_id) const;
  int current_document() const;  // 0 when none
  QString status_text() const;
  // The Save dialog on screen while a script waits on one (none otherwise).
  QFileDialog* save_dialog() const;

 private:
  // Opens the file dialog for a Save dialog the editor shows, or closes it (none) when that
  // ended otherwise.
  void follow_save_dialog(const std::optional<SaveRequest>& request);

  QTabWidget* tabs_;
  QLabel* status_;
  QMap<int, DocumentView*> views_;
  QPointer<QFileDialog> save_dialog_;
};

// Starts the simulated editor, makes it the Photoshop that photoshop::dispatch() reaches, and
// opens its window (once; later calls return the same window). Call on the GUI thread after the
// QApplication exists.
EditorWindow* start_editor_window();

}  // namespace vireola::sim
