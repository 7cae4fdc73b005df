#include "sim/window/editor_window.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <optional>

#include "core/path_text.h"
#include "sim/sim_application.h"

namespace vireola::sim {

// One document's composite, scaled to fit and centred, with its selection and colour samplers
// drawn over it; mouse work goes to the editor as a user's hand.
class DocumentView : public QWidget {
 public:
  DocumentView(int id, std::function<WindowTool()> tool, QWidget* parent)
      : QWidget(parent), id_(id), tool_(std::move(tool)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
  }
  void show_document(const DocumentInfo& info, QImage image) {
    info_ = info;
    image_ = std::move(image);
    update();
  }
  const QImage& image() const { return image_; }

  // Where the document is drawn, in widget pixels.
  QRectF target() const {
    if (info_.width <= 0 || info_.height <= 0) return {};
    QSizeF fitted = QSizeF(info_.width, info_.height).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                  fitted);
  }
  QPointF to_widget(double x, double y) const {
    QRectF t = target();
    return {t.x() + x * t.width() / info_.width, t.y() + y * t.height() / info_.height};
  }
  QPointF to_document(QPointF p) const {
    QRectF t = target();
    if (t.isEmpty()) return {-1, -1};
    return {(p.x() - t.x()) * info_.width / t.width(), (p.y() - t.y()) * info_.height / t.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x28, 0x28, 0x28));
    if (image_.isNull()) return;
    const QRectF t = target();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(t, image_);
    if (info_.selection) {
      const auto& s = *info_.selection;
      outline(p, QRectF(to_widget(s[0], s[1]), to_widget(s[2], s[3])));
    }
    if (drag_)
      outline(p,
              QRectF(to_widget(drag_->x(), drag_->y()), to_widget(drag_end_.x(), drag_end_.y())));
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < info_.color_samplers.size(); ++i) {
      const auto& s = info_.color_samplers[i];
      QPointF c = to_widget(s[0] + 0.5, s[1] + 0.5);
      p.setPen(QPen(Qt::black, 3));
      p.drawEllipse(c, 6, 6);
      p.setPen(QPen(Qt::white, 1));
      p.drawEllipse(c, 6, 6);
      p.drawLine(c - QPointF(9, 0), c + QPointF(9, 0));
      p.drawLine(c - QPointF(0, 9), c + QPointF(0, 9));
      p.drawText(c + QPointF(8, -8), QString::number(i + 1));
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const QPointF d = to_document(e->position());
    if (tool_() == WindowTool::Marquee) {
      drag_ = snapped(d);
      drag_end_ = *drag_;
      return;
    }
    if (e->modifiers() & Qt::AltModifier) {
      // The sampler drawn nearest the click, within its circle.
      std::optional<std::size_t> hit;
      double best = 8.0;
      for (std::size_t i = 0; i < info_.color_samplers.size(); ++i) {
        const auto& s = info_.color_samplers[i];
        const double dist = QLineF(to_widget(s[0] + 0.5, s[1] + 0.5), e->position()).length();
        if (dist <= best) {
          best = dist;
          hit = i;
        }
      }
      if (hit) Editor::instance().remove_color_sampler(id_, *hit);
      return;
    }
    Editor::instance().place_color_sampler(id_, int(std::floor(d.x())), int(std::floor(d.y())));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!drag_) return;
    drag_end_ = snapped(to_document(e->position()));
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!drag_ || e->button() != Qt::LeftButton) return;
    drag_end_ = snapped(to_document(e->position()));
    const QPoint a = *drag_, b = drag_end_;
    drag_.reset();
    update();
    Editor::instance().select_rectangle(id_, std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                        std::max(a.x(), b.x()), std::max(a.y(), b.y()));
  }

 private:
  // The nearest pixel edge inside the document.
  QPoint snapped(QPointF d) const {
    return {int(std::clamp(std::lround(d.x()), 0L, long(info_.width))),
            int(std::clamp(std::lround(d.y()), 0L, long(info_.height)))};
  }
  static void outline(QPainter& p, QRectF r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(r);
    QPen dashes(Qt::white, 1, Qt::DashLine);
    p.setPen(dashes);
    p.drawRect(r);
  }

  int id_;
  std::function<WindowTool()> tool_;
  DocumentInfo info_;
  QImage image_;
  std::optional<QPoint> drag_;  // where a marquee drag began, in document pixel edges
  QPoint drag_end_;
};

EditorWindow::EditorWindow(QWidget* parent)
    : QWidget(parent),
      tabs_(new QTabWidget(this)),
      status_(new QLabel(this)),
      marquee_button_(new QToolButton(this)),
      sampler_button_(new QToolButton(this)) {
  setWindowTitle(QStringLiteral("Photoshop (simulated)"));
  // The program ends with its own window; this one must not keep it running.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(900, 700);

  marquee_button_->setText(tr("Rectangular Marquee"));
  marquee_button_->setObjectName(QStringLiteral("marqueeRectTool"));
  sampler_button_->setText(tr("Color Sampler"));
  sampler_button_->setObjectName(QStringLiteral("colorSamplerTool"));
  auto* tools = new QButtonGroup(this);
  for (QToolButton* b : {marquee_button_, sampler_button_}) {
    b->setCheckable(true);
    tools->addButton(b);
  }
  marquee_button_->setChecked(true);
  // A click on a tool makes it Photoshop's current tool; the window follows app.currentTool.
  for (QToolButton* b : {marquee_button_, sampler_button_}) {
    connect(b, &QToolButton::clicked, this,
            [b] { Editor::instance().choose_tool(b->objectName().toStdString()); });
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* toolbar = new QHBoxLayout;
  toolbar->addWidget(marquee_button_);
  toolbar->addWidget(sampler_button_);
  toolbar->addStretch(1);
  layout->addLayout(toolbar);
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

void EditorWindow::choose_tool(WindowTool tool) {
  tool_ = tool;
  (tool == WindowTool::Marquee ? marquee_button_ : sampler_button_)->setChecked(true);
}

void EditorWindow::show_snapshot(const Snapshot& snapshot) {
  QMap<int, DocumentView*> kept;
  int active_index = -1;
  for (const auto& doc : snapshot.documents) {
    DocumentView* view = views_.take(doc.info.id);
    const QString title = QString::fromStdString(doc.info.name);
    if (!view) {
      view = new DocumentView(
          doc.info.id, [this] { return tool_; }, tabs_);
      tabs_->addTab(view, title);
    }
    tabs_->setTabText(tabs_->indexOf(view), title);
    view->show_document(doc.info, doc.preview);
    kept.insert(doc.info.id, view);
    if (doc.info.active) active_index = tabs_->indexOf(view);
  }
  for (DocumentView* gone : std::as_const(views_)) {
    tabs_->removeTab(tabs_->indexOf(gone));
    delete gone;
  }
  views_ = kept;
  if (active_index >= 0) tabs_->setCurrentIndex(active_index);

  if (snapshot.current_tool == "marqueeRectTool") choose_tool(WindowTool::Marquee);
  if (snapshot.current_tool == "colorSamplerTool") choose_tool(WindowTool::ColorSampler);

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
        if (!doc.info.color_samplers.empty()) {
          status << tr("%n color sampler(s)", nullptr, int(doc.info.color_samplers.size()));
        }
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

QWidget* EditorWindow::document_view(int document_id) const { return views_.value(document_id); }

QPoint EditorWindow::view_point(int document_id, double x, double y) const {
  auto* view = views_.value(document_id);
  if (!view) return {-1, -1};
  return view->to_widget(x, y).toPoint();
}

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
