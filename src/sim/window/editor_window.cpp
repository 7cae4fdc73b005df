#include "sim/window/editor_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/path_text.h"
#include "core/ui_call.h"
#include "sim/actions/save_document.h"
#include "sim/sim_application.h"

namespace vireola::sim {

// One document's composite, scaled to fit and centred, with its selection and colour samplers
// drawn over it; mouse work goes to the editor as a user's hand.
class DocumentView : public QWidget {
 public:
  using Act = std::function<void(std::function<void()>)>;
  DocumentView(int id, std::function<WindowTool()> tool, Act act, QWidget* parent)
      : QWidget(parent), id_(id), tool_(std::move(tool)), act_(std::move(act)) {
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
      if (auto hit = sampler_at(e->position())) {
        act_([id = id_, i = *hit] { Editor::instance().remove_color_sampler(id, i); });
      }
      return;
    }
    act_([id = id_, x = int(std::floor(d.x())), y = int(std::floor(d.y()))] {
      Editor::instance().place_color_sampler(id, x, y);
    });
  }
  // A sampler's own menu, where the desktop takes Alt+click for itself.
  void contextMenuEvent(QContextMenuEvent* e) override {
    const auto hit = sampler_at(QPointF(e->pos()));
    if (!hit) return;
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("samplerMenu"));
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    const int id = id_;
    const std::size_t index = *hit;
    menu_->addAction(tr("Delete"), this, [this, id, index] {
      act_([id, index] { Editor::instance().remove_color_sampler(id, index); });
    });
    menu_->addAction(tr("Delete All"), this, [this, id] {
      act_([id] { Editor::instance().remove_all_color_samplers(id); });
    });
    menu_->popup(e->globalPos());
    e->accept();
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
    act_([id = id_, a, b] {
      Editor::instance().select_rectangle(id, std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                          std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    });
  }

 private:
  // The nearest pixel edge inside the document.
  QPoint snapped(QPointF d) const {
    return {int(std::clamp(std::lround(d.x()), 0L, long(info_.width))),
            int(std::clamp(std::lround(d.y()), 0L, long(info_.height)))};
  }
  // The index of the sampler drawn nearest `at`, within its circle.
  std::optional<std::size_t> sampler_at(QPointF at) const {
    std::optional<std::size_t> hit;
    double best = 8.0;
    for (std::size_t i = 0; i < info_.color_samplers.size(); ++i) {
      const auto& s = info_.color_samplers[i];
      const double dist = QLineF(to_widget(s[0] + 0.5, s[1] + 0.5), at).length();
      if (dist <= best) {
        best = dist;
        hit = i;
      }
    }
    return hit;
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
  Act act_;
  DocumentInfo info_;
  QImage image_;
  std::optional<QPoint> drag_;  // where a marquee drag began, in document pixel edges
  QPoint drag_end_;
  QPointer<QMenu> menu_;
};

namespace {

// The editor's snapshots, handed to the window thread as the latest one: a run changes the
// document hundreds of times, and the window only needs to show where it stands. Whether one of
// the skipped snapshots should bring the window back is kept.
struct Mailbox {
  std::mutex mutex;
  std::optional<Snapshot> latest;
  bool posted = false;
  bool wake = false;
  // What the last snapshot held (editor's thread).
  bool seen_any = false;
  std::set<int> ids;
  int active = 0;
  std::string tool;

  // Takes `s` in; true when a call to the window thread must be posted for it.
  bool take_in(const Snapshot& s) {
    std::set<int> now;
    int now_active = 0;
    for (const auto& d : s.documents) {
      now.insert(d.info.id);
      if (d.info.active) now_active = d.info.id;
    }
    std::lock_guard lock(mutex);
    if (seen_any) {
      const bool opened =
          std::any_of(now.begin(), now.end(), [&](int id) { return !ids.count(id); });
      // A document coming forward because the active one closed is no reason to reappear.
      const bool activated = now_active != active && now_active != 0 && now.count(active);
      wake = wake || opened || activated || s.current_tool != tool;
    }
    seen_any = true;
    ids = std::move(now);
    active = now_active;
    tool = s.current_tool;
    latest = s;
    return !std::exchange(posted, true);
  }
  std::pair<Snapshot, bool> take_out() {
    std::lock_guard lock(mutex);
    posted = false;
    Snapshot s = std::move(latest).value_or(Snapshot{});
    latest.reset();
    return {std::move(s), std::exchange(wake, false)};
  }
};

QIcon eye_icon(const QColor& ink) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1.4));
  QPainterPath lid;
  lid.moveTo(1, 8);
  lid.quadTo(8, 1, 15, 8);
  lid.quadTo(8, 15, 1, 8);
  p.drawPath(lid);
  p.setBrush(ink);
  p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
  return QIcon(pm);
}

QColor label_colour(const std::string& label) {
  static const std::map<std::string, QColor> colours = {
      {"Red", QColor(0xe0, 0x4c, 0x4c)},    {"Orange", QColor(0xf0, 0x8a, 0x2c)},
      {"Yellow", QColor(0xe8, 0xd2, 0x3a)}, {"Green", QColor(0x5c, 0xb8, 0x5c)},
      {"Blue", QColor(0x4a, 0x8c, 0xe0)},   {"Violet", QColor(0x9c, 0x6a, 0xd8)},
      {"Gray", QColor(0x9a, 0x9a, 0x9a)}};
  auto it = colours.find(label);
  return it == colours.end() ? QColor() : it->second;
}

QIcon swatch(const QColor& c) {
  QPixmap pm(14, 14);
  pm.fill(c);
  return QIcon(pm);
}

int column(LayerColumn c) { return int(c); }

// The question before an existing file is replaced; No is the default, as nothing is lost by it.
QMessageBox* replace_question(const std::filesystem::path& file, QWidget* parent) {
  auto* box = new QMessageBox(QMessageBox::Warning, parent->windowTitle(),
                              QObject::tr("\"%1\" already exists.\nDo you want to replace it?")
                                  .arg(QString::fromStdString(path_text(file.filename()))),
                              QMessageBox::Yes | QMessageBox::No, parent);
  box->setObjectName(QStringLiteral("replaceQuestion"));
  box->setDefaultButton(QMessageBox::No);
  return box;
}

bool answered_yes(QMessageBox* box) {
  return box->standardButton(box->clickedButton()) == QMessageBox::Yes;
}

// A Save dialog for a Photoshop document, offering `offer`. It does not ask about replacing a
// file itself: its caller asks, about the file the format's extension gives.
QFileDialog* save_file_dialog(const std::filesystem::path& offer, QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QObject::tr("Save As"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QObject::tr("Photoshop (*.psd *.PSD)"));
  dialog->setDirectory(QString::fromStdString(path_text(offer.parent_path())));
  dialog->selectFile(QString::fromStdString(path_text(offer.filename())));
  return dialog;
}

// Whether to save a changed document before it goes (closed, or the editor quitting).
QMessageBox* changes_question(const std::string& name, QWidget* parent) {
  auto* box =
      new QMessageBox(QMessageBox::Warning, parent->windowTitle(),
                      QObject::tr("Save changes to the document \"%1\" before closing?")
                          .arg(QString::fromStdString(name)),
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box->setObjectName(QStringLiteral("closeQuestion"));
  box->button(QMessageBox::Discard)->setText(QObject::tr("Don't Save"));
  box->setDefaultButton(QMessageBox::Save);
  return box;
}

// Where the window stood when it went, for the life of the process: it comes back there.
std::optional<QRect>& remembered_place() {
  static std::optional<QRect> place;
  return place;
}

// The Photoshop that dispatch() reaches. The program's connection check (its first call,
// Version) starts an editor that was quit, as a new Photoshop process; other calls find it gone,
// so that a run's recovery after the editor was quit neither starts it behind the person's back
// nor changes the new one's palettes.
class LaunchingApplication final : public photoshop::Application {
 public:
  std::string version() override {
    if (Editor::instance().has_quit()) Editor::instance().launch();
    return editor_->version();
  }
  photoshop::ScriptValue do_javascript(const std::string& source) override {
    return editor_->do_javascript(source);
  }
  void open(const std::filesystem::path& path) override { editor_->open(path); }
  void set_display_dialogs(int mode) override { editor_->set_display_dialogs(mode); }

 private:
  photoshop::ApplicationPtr editor_ = make_application();
};

photoshop::ApplicationPtr launch_application() { return std::make_shared<LaunchingApplication>(); }

}  // namespace

EditorWindow::EditorWindow(QWidget* parent)
    : QWidget(parent),
      tabs_(new QTabWidget(this)),
      layers_(new QTreeWidget(this)),
      opacity_(new QSpinBox(this)),
      status_(new QLabel(this)),
      marquee_button_(new QToolButton(this)),
      sampler_button_(new QToolButton(this)) {
  setWindowTitle(QStringLiteral("Photoshop (simulated)"));
  // The close box quits the editor; whether the process goes on is the program's to decide.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(1200, 760);

  auto* menus = new QMenuBar(this);
  QMenu* file = menus->addMenu(tr("&File"));
  QAction* save_as = save_as_action_ = file->addAction(tr("Save &As..."));
  save_as->setObjectName(QStringLiteral("saveAsAction"));
  save_as->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  connect(save_as, &QAction::triggered, this, [this] {
    if (current_document()) save_document_as(current_document());
  });
  QAction* close = close_action_ = file->addAction(tr("&Close"));
  close->setObjectName(QStringLiteral("closeAction"));
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(close, &QAction::triggered, this, [this] {
    if (current_document()) close_document(current_document());
  });
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"));
  quit->setObjectName(QStringLiteral("quitAction"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &EditorWindow::quit_editor);

  marquee_button_->setText(tr("Rectangular Marquee"));
  marquee_button_->setObjectName(QStringLiteral("marqueeRectTool"));
  sampler_button_->setText(tr("Color Sampler"));
  sampler_button_->setObjectName(QStringLiteral("colorSamplerTool"));
  for (QToolButton* b : {marquee_button_, sampler_button_}) {
    b->setCheckable(true);
    // The current tool in the accent colour: in a dark palette the style's sunken look of a
    // checked button is hardly darker than a raised one.
    b->setStyleSheet(QStringLiteral(
        "QToolButton { padding: 2px 8px; border: 1px solid palette(mid); border-radius: 3px;"
        " background: palette(button); color: palette(button-text); }"
        "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
        " border-color: palette(highlight); }"));
    // The editor decides what is checked: a click asks for the tool, the snapshot shows it.
    connect(b, &QToolButton::clicked, this, [this, b] {
      b->setChecked(!b->isChecked());
      user_call([tool = b->objectName().toStdString()] { Editor::instance().choose_tool(tool); });
    });
  }

  tabs_->setTabsClosable(true);
  tabs_->setDocumentMode(true);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
    for (auto it = views_.begin(); it != views_.end(); ++it) {
      if (it.value() == tabs_->widget(index)) return close_document(it.key());
    }
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int) {
    if (following_ || !current_document()) return;
    const int id = current_document();
    user_call([id] { Editor::instance().activate_document(id); });
  });

  eye_ = eye_icon(layers_->palette().color(QPalette::Text));
  layers_->setObjectName(QStringLiteral("layersPanel"));
  layers_->setColumnCount(7);
  layers_->setHeaderLabels(
      {QString(), tr("Layer"), tr("Kind"), tr("Mask"), tr("Blend"), tr("Opacity"), tr("Label")});
  layers_->setRootIsDecorated(false);
  layers_->setUniformRowHeights(true);
  layers_->setSelectionMode(QAbstractItemView::SingleSelection);
  layers_->header()->setStretchLastSection(false);
  layers_->header()->setMinimumSectionSize(20);
  layers_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The names take what the other columns leave, so that a bold row never pushes the panel
  // wider than its place.
  layers_->header()->setSectionResizeMode(int(LayerColumn::Name), QHeaderView::Stretch);
  layers_->setMinimumWidth(200);
  connect(layers_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int col) {
    const int doc = layers_document_;
    const int layer = item->data(0, Qt::UserRole).toInt();
    if (col == column(LayerColumn::Eye)) {
      const bool visible = item->data(column(LayerColumn::Eye), Qt::UserRole + 1).toBool();
      user_call([=] { Editor::instance().set_layer_visible(doc, layer, !visible); });
    } else {
      user_call([=] { Editor::instance().select_layer(doc, layer); });
    }
  });
  opacity_->setObjectName(QStringLiteral("layerOpacity"));
  opacity_->setRange(0, 100);
  opacity_->setSuffix(QStringLiteral(" %"));
  // One change per value the user settles on, not one per digit typed.
  opacity_->setKeyboardTracking(false);
  opacity_->setEnabled(false);
  connect(opacity_, &QSpinBox::valueChanged, this, [this](int value) {
    if (following_) return;
    const auto it = infos_.constFind(layers_document_);
    if (it == infos_.constEnd()) return;
    for (const auto& l : it->layers) {
      if (!l.active) continue;
      const int doc = layers_document_, layer = l.id;
      user_call([=] { Editor::instance().set_layer_opacity(doc, layer, value); });
    }
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setMenuBar(menus);
  auto* toolbar = new QHBoxLayout;
  toolbar->addWidget(marquee_button_);
  toolbar->addWidget(sampler_button_);
  toolbar->addStretch(1);
  layout->addLayout(toolbar);
  auto* panel = new QWidget(this);
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  auto* opacity_row = new QHBoxLayout;
  opacity_row->addWidget(new QLabel(tr("Layers"), panel), 1);
  opacity_row->addWidget(new QLabel(tr("Opacity:"), panel));
  opacity_row->addWidget(opacity_);
  panel_layout->addLayout(opacity_row);
  panel_layout->addWidget(layers_, 1);
  auto* split = new QSplitter(this);
  split->addWidget(tabs_);
  split->addWidget(panel);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setCollapsible(0, false);
  // Wide enough for the run's layer names.
  split->setSizes({width() - 520, 520});
  layout->addWidget(split, 1);
  layout->addWidget(status_);
  status_->setText(tr("No document open"));

  QPointer<EditorWindow> self(this);
  auto mailbox = std::make_shared<Mailbox>();
  Editor::instance().set_observer([self, mailbox](const Snapshot& snapshot) {
    if (!mailbox->take_in(snapshot)) return;
    post_ordered(QCoreApplication::instance(), [self, mailbox] {
      auto [latest, wake] = mailbox->take_out();
      if (!self) return;
      self->show_snapshot(latest);
      if (latest.quit) {
        // Photoshop is gone, and its window with it.
        self->go_away();
      } else if (wake) {
        self->bring_back();
      }
    });
  });
  Editor::instance().set_dialog_observer([self](const std::optional<SaveRequest>& request) {
    post_ordered(QCoreApplication::instance(), [self, request] {
      if (self) self->follow_save_dialog(request);
    });
  });
}

EditorWindow::~EditorWindow() {
  Editor::instance().set_observer({});
  Editor::instance().set_dialog_observer({});
}

void EditorWindow::bring_back() {
  if (!isVisible() && remembered_place()) setGeometry(*remembered_place());
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void EditorWindow::user_call(std::function<void()> call,
                             std::function<void(std::optional<std::string>)> done) {
  QPointer<EditorWindow> self(this);
  Editor::instance().queue_user_call(
      std::move(call), [self, done = std::move(done)](std::optional<std::string> failure) {
        post_ordered(QCoreApplication::instance(), [self, done, failure] {
          if (!self) return;
          if (done) return done(failure);
          // The document or layer went away meanwhile (a script closed it): nothing was done.
          if (failure)
            self->status_->setText(tr("Not done: %1").arg(QString::fromStdString(*failure)));
        });
      });
}

void EditorWindow::closeEvent(QCloseEvent* event) {
  // The editor quits, after its questions; the window goes when it has.
  event->ignore();
  quit_editor();
}

void EditorWindow::quit_editor() { ask_before_quit({}); }

void EditorWindow::go_away() {
  if (isVisible()) remembered_place() = geometry();
  hide();
}

void EditorWindow::ask_before_quit(std::set<int> asked) {
  for (int id : shown_documents()) {
    const auto it = infos_.constFind(id);
    if (it == infos_.constEnd() || !it->modified || asked.count(id)) continue;
    asked.insert(id);
    // Cancel: everything stays open, the editor running.
    return ask_to_save(id, it->name, [this, asked] { ask_before_quit(asked); });
  }
  go_away();
  Editor::instance().quit_later();
  emit editor_quit();
}

void EditorWindow::place_beside(const QWidget& program) {
  QScreen* screen = program.screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  // A gap for the program window's border, which its frame does not yet show before it is up.
  const int left = program.frameGeometry().right() + 1 + 8;
  if (room.right() + 1 - left < 400) return;  // no room beside it: where the desktop puts it
  const QRect frame(left, room.top(), room.right() + 1 - left, room.height());
  auto fit = [this, frame] {
    // The frame's borders, once the window system has told them.
    const QRect inner = geometry(), outer = frameGeometry();
    setGeometry(frame.adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                               inner.right() - outer.right(), inner.bottom() - outer.bottom()));
  };
  const auto borders_known = [this] { return frameGeometry() != geometry(); };
  fit();
  if (borders_known()) return;
  // Fitted once more as soon as the window system has framed the window: until then the whole
  // place went to the inside, and the window system may already have pushed the window down by
  // its title bar. A window system that draws no frame never tells; the first fit holds there.
  auto* wait = new QTimer(this);
  wait->setInterval(50);
  connect(wait, &QTimer::timeout, this, [wait, fit, borders_known, tries = 0]() mutable {
    const bool known = borders_known();
    if (known) fit();
    if (known || ++tries >= 40) wait->deleteLater();
  });
  wait->start();
}

void EditorWindow::choose_tool(WindowTool tool) {
  tool_ = tool;
  marquee_button_->setChecked(tool == WindowTool::Marquee);
  sampler_button_->setChecked(tool == WindowTool::ColorSampler);
}

void EditorWindow::show_snapshot(const Snapshot& snapshot) {
  following_ = true;
  QMap<int, DocumentView*> kept;
  int active_index = -1;
  const DocumentInfo* active = nullptr;
  infos_.clear();
  for (const auto& doc : snapshot.documents) {
    DocumentView* view = views_.take(doc.info.id);
    QString title = QString::fromStdString(doc.info.name);
    if (doc.info.modified) title += QStringLiteral(" *");
    if (!view) {
      view = new DocumentView(
          doc.info.id, [this] { return tool_; },
          [this](std::function<void()> call) { user_call(std::move(call)); }, tabs_);
      tabs_->addTab(view, title);
    }
    tabs_->setTabText(tabs_->indexOf(view), title);
    view->show_document(doc.info, doc.preview);
    kept.insert(doc.info.id, view);
    infos_.insert(doc.info.id, doc.info);
    if (doc.info.active) active = &doc.info;
  }
  for (DocumentView* gone : std::as_const(views_)) {
    tabs_->removeTab(tabs_->indexOf(gone));
    delete gone;
  }
  views_ = kept;
  // Tabs in the order the documents were opened; ids start again after a restart, so a view
  // kept from before may stand for a newer document.
  for (int i = 0; i < int(snapshot.documents.size()); ++i) {
    const int at = tabs_->indexOf(views_.value(snapshot.documents[std::size_t(i)].info.id));
    if (at != i) tabs_->tabBar()->moveTab(at, i);
    if (snapshot.documents[std::size_t(i)].info.active) active_index = i;
  }
  if (active_index >= 0) tabs_->setCurrentIndex(active_index);
  show_layers(active);
  save_as_action_->setEnabled(!views_.isEmpty());
  close_action_->setEnabled(!views_.isEmpty());

  if (snapshot.current_tool == "marqueeRectTool") choose_tool(WindowTool::Marquee);
  if (snapshot.current_tool == "colorSamplerTool") choose_tool(WindowTool::ColorSampler);
  // Another tool: no button is checked, and the mouse keeps the last tool of the window.
  marquee_button_->setChecked(snapshot.current_tool == "marqueeRectTool");
  sampler_button_->setChecked(snapshot.current_tool == "colorSamplerTool");

  QStringList status;
  if (snapshot.quit) {
    status << tr("Photoshop has quit");
  } else {
    if (snapshot.documents.empty()) status << tr("No document open");
    if (active) {
      status << tr("%1: %2 x %3 px, %4 bits")
                    .arg(QString::fromStdString(active->name))
                    .arg(active->width)
                    .arg(active->height)
                    .arg(active->bits);
      if (!active->color_samplers.empty()) {
        status << tr("%n color sampler(s)", nullptr, int(active->color_samplers.size()));
      }
    }
    if (!snapshot.palettes_visible) status << tr("Palettes hidden");
  }
  status_->setText(status.join(QStringLiteral("  |  ")));
  following_ = false;
}

void EditorWindow::show_layers(const DocumentInfo* doc) {
  const std::vector<LayerInfo> none;
  const std::vector<LayerInfo>& layers = doc ? doc->layers : none;
  // The same rows are updated in place, so that a click is not lost to a rebuilt panel while
  // a run changes the layers.
  bool same_rows =
      layers_document_ == (doc ? doc->id : 0) && layers_->topLevelItemCount() == int(layers.size());
  for (int i = 0; same_rows && i < int(layers.size()); ++i) {
    same_rows =
        layers_->topLevelItem(i)->data(0, Qt::UserRole).toInt() == layers[std::size_t(i)].id;
  }
  layers_document_ = doc ? doc->id : 0;
  if (!same_rows) {
    layers_->clear();
    for (std::size_t i = 0; i < layers.size(); ++i) new QTreeWidgetItem(layers_);
  }
  static const QIcon no_icon;
  QFont plain = layers_->font();
  QFont bold = plain;
  bold.setBold(true);
  const LayerInfo* active = nullptr;
  for (int i = 0; i < int(layers.size()); ++i) {
    const LayerInfo& l = layers[std::size_t(i)];
    QTreeWidgetItem* item = layers_->topLevelItem(i);
    item->setData(0, Qt::UserRole, l.id);
    item->setData(column(LayerColumn::Eye), Qt::UserRole + 1, l.visible);
    item->setIcon(column(LayerColumn::Eye), l.visible ? eye_ : no_icon);
    item->setToolTip(column(LayerColumn::Eye), l.visible ? tr("Visible") : tr("Hidden"));
    item->setText(column(LayerColumn::Name), QString::fromStdString(l.name));
    item->setText(column(LayerColumn::Kind), QString::fromStdString(l.kind));
    item->setText(column(LayerColumn::Mask), !l.mask          ? QString()
                                             : l.mask_painted ? QStringLiteral("\u25A3")
                                                              : QStringLiteral("\u25A1"));
    item->setToolTip(column(LayerColumn::Mask), !l.mask          ? QString()
                                                : l.mask_painted ? tr("Layer mask")
                                                                 : tr("Layer mask (reveals all)"));
    item->setText(column(LayerColumn::Blend),
                  l.background ? QString() : QString::fromStdString(l.blend));
    item->setText(
        column(LayerColumn::Opacity),
        l.background ? QString()
                     : QString::number(l.opacity, 'f', l.opacity == std::round(l.opacity) ? 0 : 1) +
                           QStringLiteral(" %"));
    const QColor c = label_colour(l.label);
    item->setIcon(column(LayerColumn::Label), c.isValid() ? swatch(c) : no_icon);
    item->setToolTip(column(LayerColumn::Label), QString::fromStdString(l.label));
    for (int col = 0; col < layers_->columnCount(); ++col)
      item->setFont(col, l.active ? bold : plain);
    if (l.active) {
      active = &l;
      layers_->setCurrentItem(item);
    }
  }
  opacity_->setEnabled(active && !active->background);
  opacity_->setValue(active ? int(std::lround(active->opacity)) : 100);
}

void EditorWindow::show_question(QMessageBox* box) {
  if (question_) question_->deleteLater();
  box->setAttribute(Qt::WA_DeleteOnClose);
  question_ = box;
  box->open();
}

void EditorWindow::close_document(int document_id) {
  const auto it = infos_.constFind(document_id);
  if (it == infos_.constEnd()) return;
  auto close = [document_id] { Editor::instance().close_document(document_id); };
  if (!it->modified) return user_call(close);
  ask_to_save(document_id, it->name, [this, close] { user_call(close); });
}

void EditorWindow::ask_to_save(int document_id, const std::string& name, std::function<void()> go) {
  QMessageBox* box = changes_question(name, this);
  connect(box, &QMessageBox::finished, this, [this, box, document_id, go](int) {
    const auto answer = box->standardButton(box->clickedButton());
    if (answer == QMessageBox::Discard) {
      go();
    } else if (answer == QMessageBox::Save) {
      save_as(document_id, [go](bool saved) {
        if (saved) go();
      });
    }
  });
  show_question(box);
}

void EditorWindow::save_document_as(int document_id) {
  save_as(document_id, [](bool) {});
}

void EditorWindow::save_as(int document_id, std::function<void(bool)> saved,
                           std::optional<std::filesystem::path> offer) {
  const auto it = infos_.constFind(document_id);
  if (it == infos_.constEnd()) return saved(false);
  if (save_as_dialog_) save_as_dialog_->deleteLater();
  if (!offer) {
    const std::filesystem::path from =
        it->file.empty() ? std::filesystem::u8path(it->name) : it->file;
    offer = actions::photoshop_file_name(from, true);
    if (it->file.empty()) offer = std::filesystem::u8path(QDir::homePath().toStdString()) / *offer;
  }
  QFileDialog* dialog = save_file_dialog(*offer, this);
  dialog->setObjectName(QStringLiteral("saveAsDialog"));
  connect(dialog, &QFileDialog::finished, this, [this, dialog, document_id, saved](int result) {
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) return saved(false);
    const SaveTarget target =
        actions::save_target(std::filesystem::u8path(files.front().toStdString()), true);
    ask_replace(target, [this, document_id, file = target.file, saved](bool go) {
      // A no goes back to the dialog, offering the same name.
      if (!go) return save_as(document_id, saved, file);
      user_call([document_id, file] { Editor::instance().save_document_as(document_id, file); },
                [this, saved](std::optional<std::string> failure) {
                  if (failure) {
                    auto* box =
                        new QMessageBox(QMessageBox::Warning, windowTitle(),
                                        QString::fromStdString(*failure), QMessageBox::Ok, this);
                    box->setObjectName(QStringLiteral("saveFailed"));
                    show_question(box);
                  }
                  saved(!failure);
                });
    });
  });
  save_as_dialog_ = dialog;
  dialog->open();
}

void EditorWindow::ask_replace(const SaveTarget& target, std::function<void(bool)> then) {
  if (!target.exists) return then(true);
  QMessageBox* box = replace_question(target.file, this);
  connect(box, &QMessageBox::finished, this, [box, then](int) { then(answered_yes(box)); });
  show_question(box);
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

QFileDialog* EditorWindow::save_as_dialog() const { return save_as_dialog_.data(); }

QMessageBox* EditorWindow::question() const { return question_.data(); }

void EditorWindow::follow_save_dialog(const std::optional<SaveRequest>& request) {
  if (save_dialog_) {
    // The dialog shown for an earlier request is over: it answers nothing any more.
    save_dialog_->disconnect(this);
    save_dialog_->close();
    save_dialog_->deleteLater();
    save_dialog_ = nullptr;
  }
  if (question_ && question_->property("save_dialog").toBool()) {
    question_->disconnect(this);
    question_->close();
  }
  if (!request) return;
  bring_back();
  if (request->replace) {
    QMessageBox* box = replace_question(*request->replace, this);
    box->setProperty("save_dialog", true);
    connect(box, &QMessageBox::finished, this,
            [box](int) { Editor::instance().answer_replace(answered_yes(box)); });
    show_question(box);
    return;
  }
  QFileDialog* dialog = save_file_dialog(request->proposed, this);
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

namespace {
QPointer<EditorWindow>& the_window() {
  static QPointer<EditorWindow> window;
  return window;
}
}  // namespace

EditorWindow* start_editor_window() {
  QPointer<EditorWindow>& window = the_window();
  Editor::instance();
  photoshop::set_default_factory(&launch_application);
  if (!window) {
    window = new EditorWindow;
    window->show();
  }
  return window;
}

void run_editor_to_its_end() {
  QPointer<EditorWindow> window = the_window();
  if (!window) return;
  // The snapshots already on their way.
  QCoreApplication::sendPostedEvents();
  if (!window->shown_documents().isEmpty() && !Editor::instance().has_quit()) {
    window->bring_back();
    QEventLoop loop;
    QObject::connect(window, &EditorWindow::editor_quit, &loop, &QEventLoop::quit);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Before the application object takes the editor down.
  delete window.data();
}

}  // namespace vireola::sim
