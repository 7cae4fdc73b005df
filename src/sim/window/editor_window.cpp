#include "sim/window/editor_window.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/path_text.h"
#include "sim/sim_application.h"

namespace vireola::sim {

// One document's composite, scaled to fit and centred.
class DocumentView : public QWidget {
 public:
  explicit DocumentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void set_image(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x28, 0x28, 0x28));
    if (image_.isNull()) return;
    QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }

 private:
  QImage image_;
};

EditorWindow::EditorWindow(QWidget* parent)
    : QWidget(parent), tabs_(new QTabWidget(this)), status_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Photoshop (simulated)"));
  // The program ends with its own window; this one must not keep it running.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(tabs_, 1);
  layout->addWidget(status_);
  status_->setText(tr("No document open"));

  QPointer<EditorWindow> self(this);
  Editor::instance().set_observer([self](const Snapshot& snapshot) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, snapshot] {
          if (self) self->show_snapshot(snapshot);
        },
        Qt::QueuedConnection);
  });
  Editor::instance().set_dialog_observer([self](const std::optional<SaveRequest>& request) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request] {
          if (self) self->follow_save_dialog(request);
        },
        Qt::QueuedConnection);
  });
}

EditorWindow::~EditorWindow() {
  Editor::instance().set_observer({});
  Editor::instance().set_dialog_observer({});
}

void EditorWindow::show_snapshot(const Snapshot& snapshot) {
  QMap<int, DocumentView*> kept;
  int active_index = -1;
  for (const auto& doc : snapshot.documents) {
    DocumentView* view = views_.take(doc.info.id);
    const QString title = QString::fromStdString(doc.info.name);
    if (!view) {
      view = new DocumentView(tabs_);
      tabs_->addTab(view, title);
    }
    tabs_->setTabText(tabs_->indexOf(view), title);
    view->set_image(doc.preview);
    kept.insert(doc.info.id, view);
    if (doc.info.active) active_index = tabs_->indexOf(view);
  }
  for (DocumentView* gone : std::as_const(views_)) {
    tabs_->removeTab(tabs_->indexOf(gone));
    delete gone;
  }
  views_ = kept;
  if (active_index >= 0) tabs_->setCurrentIndex(active_index);

  QStringList status;
  if (snapshot.quit) {
    status << tr("Photoshop has quit");
  } else {
    if (snapshot.documents.empty()) status << tr("No document open");
    for (const auto& doc : snapshot.documents) {
      if (doc.info.active) {
        status << tr("%1: %2 x %3 px, %4 bits")
                      .arg(QString::fromStdString(doc.info.name))
                      .arg(doc.info.width)
                      .arg(doc.info.height)
                      .arg(doc.info.bits);
      }
    }
    if (!snapshot.palettes_visible) status << tr("Palettes hidden");
  }
  status_->setText(status.join(QStringLiteral("  |  ")));
}

QList<int> EditorWindow::shown_documents() const {
  QList<int> ids;
  for (int i = 0; i < tabs_->count(); ++i) {
    for (auto it = views_.begin(); it != views_.end(); ++it) {
      if (it.value() == tabs_->widget(i)) ids << it.key();
    }
  }
  return ids;
}

QImage EditorWindow::shown_image(int document_id) const {
  auto* view = views_.value(document_id);
  return view ? view->image() : QImage();
}

int EditorWindow::current_document() const {
  for (auto it = views_.begin(); it != views_.end(); ++it) {
    if (it.value() == tabs_->currentWidget()) return it.key();
  }
  return 0;
}

QString EditorWindow::status_text() const { return status_->text(); }

QFileDialog* EditorWindow::save_dialog() const { return save_dialog_.data(); }

void EditorWindow::follow_save_dialog(const std::optional<SaveRequest>& request) {
  if (save_dialog_) {
    // The dialog shown for an earlier request is over: it answers nothing any more.
    save_dialog_->disconnect(this);
    save_dialog_->close();
    save_dialog_->deleteLater();
    save_dialog_ = nullptr;
  }
  if (!request) return;
  auto* dialog = new QFileDialog(this, tr("Save As"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(tr("Photoshop (*.psd *.PSD)"));
  dialog->setDirectory(QString::fromStdString(path_text(request->proposed.parent_path())));
  dialog->selectFile(QString::fromStdString(path_text(request->proposed.filename())));
  connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      Editor::instance().answer_save_dialog(std::filesystem::u8path(files.front().toStdString()));
    } else {
      Editor::instance().cancel_save_dialog();
    }
  });
  save_dialog_ = dialog;
  dialog->open();
}

EditorWindow* start_editor_window() {
  static QPointer<EditorWindow> window;
  Editor::instance();
  photoshop::set_default_factory(&make_application);
  if (!window) {
    window = new EditorWindow;
    // Gone with the program's event loop, before the application object takes the editor down.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
                     &QObject::deleteLater);
    window->show();
  }
  return window;
}

}  // namespace vireola::sim
