// The editor window follows the editor: a tab per open document showing its composite.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "core/app_state.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "sim/psd_reader.h"
#include "sim/save_script.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"
#include "sim/window/editor_window.h"
#include "support/pump.h"

namespace vireola::sim {
namespace {

using vireola::testing::pump_until;

// An 8 x 6 16-bit scan of one colour, for tests that need a document rather than its pixels.
void write_small_scan(const std::filesystem::path& file) {
  testing::write_tiff(file, 8, 6, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{30000, 20000, 10000};
  });
}

TEST(SimWindow, ShowsEachOpenDocumentAndFollowsChanges) {
  // The editor outlives the single test, so each window test restarts it first and again at the
  // end, leaving no documents for the next one.
  Editor::instance().restart();
  QTemporaryDir dir;
  auto red = std::filesystem::path(dir.path().toStdString()) / "red.tif";
  auto blue = std::filesystem::path(dir.path().toStdString()) / "blue.tif";
  testing::write_tiff(red, 40, 20, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{65535, 0, 0};
  });
  testing::write_tiff(blue, 10, 30, 8, [](int, int) {
    return std::array<std::uint16_t, 3>{0, 0, 65535};
  });

  EditorWindow* window = start_editor_window();
  ASSERT_TRUE(window);
  // A second start returns the window that already exists, so the tests in this process work with
  // one and the same window.
  EXPECT_EQ(start_editor_window(), window);
  // dispatch() now reaches the simulated editor.
  auto app = photoshop::dispatch();
  app->open(red);
  // The newly opened document is at the end of the list, which is how its id is found after
  // opening through the application object.
  int red_id = Editor::instance().documents().back().id;
  int blue_id = Editor::instance().open_document(blue);

  // The window catches up with the editor through Qt's event loop, so the test has to pump events
  // until the tabs appear. Checking at once could still see the old state.
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 2; }));
  EXPECT_EQ(window->shown_documents(), (QList<int>{red_id, blue_id}));
  EXPECT_EQ(window->current_document(), blue_id);
  QImage shown = window->shown_image(red_id);
  EXPECT_EQ(shown.size(), QSize(40, 20));
  EXPECT_EQ(shown.pixelColor(20, 10), QColor(255, 0, 0));
  EXPECT_EQ(window->shown_image(blue_id).pixelColor(5, 5), QColor(0, 0, 255));
  EXPECT_EQ(window->status_text(), "blue.tif: 10 x 30 px, 8 bits");

  // Both actions go in one script, so the tab and the status line have to follow two changes made
  // by a single call.
  app->do_javascript(photoshop::close_doc_jsx(blue_id) + "app.togglePalettes();");
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 1; }));
  // With the current document closed, the remaining one takes its place.
  EXPECT_EQ(window->current_document(), red_id);
  EXPECT_TRUE(pump_until([&] { return window->status_text().contains("Palettes hidden"); }));

  app->do_javascript(photoshop::close_doc_jsx(red_id));
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().empty(); }));
  EXPECT_TRUE(window->status_text().contains("No document open"));
  Editor::instance().restart();
}

// The program drives the editor from its worker thread. Here nothing but the window's own
// hand-off may order the editor's thread before the window thread: the test's flag is relaxed and
// the posted calls are delivered without the event loop's wake-up (which ThreadSanitizer would
// count as ordering), so that build reports a hand-off that does not order them.
TEST(SimWindow, FollowsChangesMadeFromAnotherThread) {
  Editor::instance().restart();
  QTemporaryDir dir;
  std::vector<std::filesystem::path> scans;
  for (int i = 0; i < 6; ++i) {
    scans.push_back(std::filesystem::path(dir.path().toStdString()) /
                    ("scan" + std::to_string(i) + ".tif"));
    write_small_scan(scans.back());
  }
  EditorWindow* window = start_editor_window();
  ASSERT_TRUE(window);
  QCoreApplication::sendPostedEvents();

  std::vector<int> ids;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    auto app = photoshop::dispatch();
    for (const auto& scan : scans) {
      app->open(scan);
      ids.push_back(Editor::instance().documents().back().id);
      app->do_javascript("app.togglePalettes();");
    }
    app->do_javascript(photoshop::close_doc_jsx(ids.front()));
    done.store(true, std::memory_order_relaxed);
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  QCoreApplication::sendPostedEvents();
  worker.join();
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 5; }));
  EXPECT_EQ(window->shown_documents(), QList<int>(ids.begin() + 1, ids.end()));
  EXPECT_EQ(window->current_document(), ids.back());
  Editor::instance().restart();
}

// A mouse button event at a view point, as a person's hand makes it.
void mouse(QWidget* view, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = {}) {
  // Qt reports in buttons() what is held after the event, so a release reports no button while a
  // press or a move reports the left one.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton, held, mods);
  // sendEvent() returns after the view has handled the event. The editor's state can therefore be
  // checked right after a mouse action, without pumping.
  QCoreApplication::sendEvent(view, &e);
}

TEST(SimWindow, MarqueeAndColourSamplerToolsActOnTheDocument) {
  Editor::instance().restart();
  QTemporaryDir dir;
  auto file = std::filesystem::path(dir.path().toStdString()) / "neg.tif";
  testing::write_tiff(file, 40, 30, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{50000, 30000, 20000};
  });
  EditorWindow* window = start_editor_window();
  const int id = Editor::instance().open_document(file);
  // The view is created when the window follows the opening, so there is nothing to send events to
  // before that.
  ASSERT_TRUE(pump_until([&] { return window->document_view(id) != nullptr; }));
  QWidget* view = window->document_view(id);
  // The points used below are fractions of a document pixel. The window is enlarged and its layout
  // awaited before view_point() is asked where they lie in the view.
  window->resize(900, 700);
  ASSERT_TRUE(pump_until([&] { return view->width() > 400; }));

  // A drag from near one pixel corner to near another selects the pixels between them.
  window->choose_tool(WindowTool::Marquee);
  mouse(view, QEvent::MouseButtonPress, window->view_point(id, 4.2, 5.1));
  mouse(view, QEvent::MouseMove, window->view_point(id, 20, 12));
  mouse(view, QEvent::MouseButtonRelease, window->view_point(id, 29.8, 20.3));
  // Each end of the drag goes to the nearest pixel corner: 4.2 and 5.1 become 4 and 5, 29.8 and
  // 20.3 become 30 and 20.
  EXPECT_EQ(Editor::instance().document_info(id).selection, (std::array<int, 4>{4, 5, 30, 20}));
  // Dragged beyond the document: cut off at its edges.
  mouse(view, QEvent::MouseButtonPress, window->view_point(id, 35, 25));
  mouse(view, QEvent::MouseButtonRelease, window->view_point(id, 60, -8));
  // The drag runs up and to the right, so the edges are also put in order: top 0 comes from the
  // release at -8, and bottom 25 from the press.
  EXPECT_EQ(Editor::instance().document_info(id).selection, (std::array<int, 4>{35, 0, 40, 25}));
  // A click deselects.
  mouse(view, QEvent::MouseButtonPress, window->view_point(id, 10, 10));
  mouse(view, QEvent::MouseButtonRelease, window->view_point(id, 10, 10));
  EXPECT_FALSE(Editor::instance().document_info(id).selection);

  window->choose_tool(WindowTool::ColorSampler);
  for (auto [x, y] : {std::pair{3.6, 2.2}, std::pair{36.1, 2.9}, std::pair{35.5, 27.5}}) {
    mouse(view, QEvent::MouseButtonPress, window->view_point(id, x, y));
    mouse(view, QEvent::MouseButtonRelease, window->view_point(id, x, y));
  }
  // A sampler belongs to the pixel under the pointer, so coordinates are cut down and not rounded:
  // 3.6 becomes 3 and 2.9 becomes 2. The list keeps the order of the clicks.
  EXPECT_EQ(Editor::instance().document_info(id).color_samplers,
            (std::vector<std::array<double, 2>>{{3, 2}, {36, 2}, {35, 27}}));
  EXPECT_TRUE(pump_until([&] { return window->status_text().contains("3 color sampler"); }));
  // Alt+click on the second removes it.
  mouse(view, QEvent::MouseButtonPress, window->view_point(id, 36.5, 2.5), Qt::AltModifier);
  // The press alone removes the sampler; no release is sent. Any point inside the pixel hits it,
  // here 36.5, 2.5 for the sampler at 36, 2, and the third sampler moves up in the list.
  EXPECT_EQ(Editor::instance().document_info(id).color_samplers,
            (std::vector<std::array<double, 2>>{{3, 2}, {35, 27}}));
  Editor::instance().restart();
}

// The sampler menu a right-click opens; null when none opens.
QMenu* sampler_menu(EditorWindow* window, QWidget* view, QPoint at) {
  for (auto* old : window->findChildren<QMenu*>(QStringLiteral("samplerMenu"))) delete old;
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
  QCoreApplication::sendEvent(view, &e);
  return window->findChild<QMenu*>(QStringLiteral("samplerMenu"));
}

void choose(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a->trigger();
  }
  ADD_FAILURE() << "no " << text.toStdString() << " in the menu";
}

// Where the desktop takes Alt+click for itself, a right-click on a sampler removes it.
TEST(SimWindow, ASamplersMenuDeletesItOrEverySampler) {
  Editor::instance().restart();
  QTemporaryDir dir;
  auto file = std::filesystem::path(dir.path().toStdString()) / "neg.tif";
  testing::write_tiff(file, 40, 30, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{50000, 30000, 20000};
  });
  EditorWindow* window = start_editor_window();
  const int id = Editor::instance().open_document(file);
  for (auto [x, y] : {std::pair{3, 2}, std::pair{36, 2}, std::pair{35, 27}}) {
    Editor::instance().place_color_sampler(id, x, y);
  }
  ASSERT_TRUE(pump_until([&] { return window->status_text().contains("3 color sampler"); }));
  QWidget* view = window->document_view(id);
  window->resize(900, 700);
  ASSERT_TRUE(pump_until([&] { return view->width() > 400; }));
  const auto samplers = [&] { return Editor::instance().document_info(id).color_samplers; };

  EXPECT_EQ(sampler_menu(window, view, window->view_point(id, 20, 15)), nullptr)
      << "no sampler there";
  QMenu* menu = sampler_menu(window, view, window->view_point(id, 36.5, 2.5));
  ASSERT_TRUE(menu);
  choose(menu, QStringLiteral("Delete"));
  EXPECT_TRUE(pump_until([&] {
    return samplers() == std::vector<std::array<double, 2>>{{3, 2}, {35, 27}};
  }));
  ASSERT_TRUE(pump_until([&] { return window->status_text().contains("2 color sampler"); }));
  menu = sampler_menu(window, view, window->view_point(id, 35.5, 27.5));
  ASSERT_TRUE(menu);
  choose(menu, QStringLiteral("Delete All"));
  EXPECT_TRUE(pump_until([&] { return samplers().empty(); }));
  EXPECT_TRUE(pump_until([&] { return !window->status_text().contains("color sampler"); }))
      << "the window follows";
  Editor::instance().restart();
}

// The object name of the tool button shown checked, "" when none is.
QString checked_tool(EditorWindow* window) {
  QString checked;
  for (auto* b : window->findChildren<QToolButton*>()) {
    if (b->isCheckable() && b->isChecked()) checked += b->objectName();
  }
  return checked;
}

TEST(SimWindow, ToolbarFollowsAndSetsTheCurrentTool) {
  Editor::instance().restart();
  EditorWindow* window = start_editor_window();
  auto app = photoshop::dispatch();
  struct Step {
    const char* script;
    WindowTool tool;
    const char* checked;
  } steps[] = {
      {"app.currentTool = 'colorSamplerTool';", WindowTool::ColorSampler, "colorSamplerTool"},
      {"app.currentTool = 'marqueeRectTool';", WindowTool::Marquee, "marqueeRectTool"},
      {"app.currentTool = 'colorSamplerTool';", WindowTool::ColorSampler, "colorSamplerTool"},
      // Not one of the window's: no button shows it, the mouse keeps the sampler.
      {"app.currentTool = 'handTool';", WindowTool::ColorSampler, ""},
  };
  for (const auto& s : steps) {
    app->do_javascript(s.script);
    EXPECT_TRUE(pump_until([&] { return window->tool() == s.tool; })) << s.script;
    EXPECT_TRUE(pump_until([&] { return checked_tool(window) == s.checked; }))
        << s.script << ": " << checked_tool(window).toStdString();
  }
  auto* marquee = window->findChild<QToolButton*>("marqueeRectTool");
  ASSERT_TRUE(marquee);
  marquee->click();
  EXPECT_EQ(Editor::instance().current_tool(), "marqueeRectTool");
  EXPECT_TRUE(pump_until([&] { return window->tool() == WindowTool::Marquee; }));
  EXPECT_EQ(checked_tool(window), "marqueeRectTool");
  // A click on the tool already current leaves it checked.
  marquee->click();
  EXPECT_TRUE(pump_until([&] { return !Editor::instance().busy(); }));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(checked_tool(window), "marqueeRectTool");
  Editor::instance().restart();
}

// The mean colour of a widget as drawn.
std::array<double, 3> drawn_colour(QWidget* w) {
  const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::array<double, 3> sum{};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
    }
  }
  for (double& c : sum) c /= std::max(1, image.width() * image.height());
  return sum;
}

// In the program's dark look (its style and button and accent colours) a person sees at a glance
// which tool is current: a checked button is drawn clearly apart from an unchecked one.
TEST(SimWindow, TheCurrentToolStandsOutInTheProgramsLook) {
  Editor::instance().restart();
  EditorWindow* window = start_editor_window();
  const QString old_style = QApplication::style()->name();
  const QPalette old_palette = QApplication::palette();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QPalette dark = old_palette;
  dark.setColor(QPalette::Window, QColor(BG_COLOR));
  dark.setColor(QPalette::Button, QColor(BUTTON_COLOR));
  dark.setColor(QPalette::ButtonText, QColor("#dce4ee"));
  dark.setColor(QPalette::Highlight, QColor("#1f6aa5"));
  dark.setColor(QPalette::HighlightedText, QColor("#ffffff"));
  QApplication::setPalette(dark);
  QCoreApplication::processEvents();

  window->choose_tool(WindowTool::Marquee);
  auto* marquee = window->findChild<QToolButton*>("marqueeRectTool");
  auto* sampler = window->findChild<QToolButton*>("colorSamplerTool");
  ASSERT_TRUE(marquee && sampler);
  ASSERT_TRUE(pump_until([&] { return checked_tool(window) == "marqueeRectTool"; }));
  const auto checked = drawn_colour(marquee);
  const auto unchecked = drawn_colour(sampler);
  const double apart =
      std::hypot(checked[0] - unchecked[0], checked[1] - unchecked[1], checked[2] - unchecked[2]);
  EXPECT_GT(apart, 40.0) << "mean colours only " << apart << " apart (0 to 441)";

  QApplication::setPalette(old_palette);
  QApplication::setStyle(old_style);
  Editor::instance().restart();
}

// Minimised, the window is restored and raised when the editor needs it, and only then.
TEST(SimWindow, TheMinimisedWindowComesBackWhenTheEditorNeedsItOnly) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  for (const char* name : {"a.tif", "b.tif"}) write_small_scan(base / name);
  EditorWindow* window = start_editor_window();
  auto app = photoshop::dispatch();
  const int a = Editor::instance().open_document(base / "a.tif");
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 1; }));

  int b = 0;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<bool()> shown;  // the window shows the step's effect
    bool back;
  };
  const std::vector<Step> steps = {
      {"a document opens", [&] { b = Editor::instance().open_document(base / "b.tif"); },
       [&] { return window->shown_documents().size() == 2; }, true},
      {"a script chooses a tool",
       [&] { app->do_javascript("app.currentTool = 'colorSamplerTool';"); },
       [&] { return window->tool() == WindowTool::ColorSampler; }, true},
      {"an open file opened again comes forward", [&] { app->open(base / "a.tif"); },
       [&] { return window->current_document() == a; }, true},
      {"the active document closes", [&] { app->do_javascript(photoshop::close_doc_jsx(a)); },
       [&] { return window->shown_documents() == QList<int>{b}; }, false},
      {"the layer stack changes", [&] { Editor::instance().select_rectangle(b, 0, 0, 4, 4); },
       [&] {
         return Editor::instance().document_info(b).selection.has_value() &&
                window->question() == nullptr;
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    step.act();
    ASSERT_TRUE(pump_until(step.shown));
    if (step.back) {
      EXPECT_TRUE(pump_until([&] { return window->isVisible() && !window->isMinimized(); }));
    } else {
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_TRUE(window->isMinimized());
    }
  }
  window->showNormal();
  Editor::instance().restart();
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimWindow, AClickOnATabMakesItsDocumentActive) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  for (const char* name : {"a.tif", "b.tif"}) write_small_scan(base / name);
  EditorWindow* window = start_editor_window();
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  // A tab left from before a restart, under an id the next document gets again.
  Editor::instance().open_document(base / "b.tif");
  const int kept = Editor::instance().open_document(base / "a.tif");
  photoshop::dispatch()->do_javascript(photoshop::close_doc_jsx(1));
  ASSERT_TRUE(pump_until([&] { return window->shown_documents() == QList<int>{kept}; }));
  Editor::instance().restart();

  const int a = Editor::instance().open_document(base / "a.tif");
  const int b = Editor::instance().open_document(base / "b.tif");
  ASSERT_EQ(b, kept);
  // In the order they were opened.
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 2; }));
  EXPECT_EQ(window->shown_documents(), (QList<int>{a, b}));
  EXPECT_EQ(window->current_document(), b);
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(Editor::instance().document_info(a).active);
  EXPECT_TRUE(pump_until([&] {
    return window->layers_panel()->topLevelItemCount() == 1 && window->current_document() == a;
  }));
  Editor::instance().restart();
}

// The Background takes no opacity: the box is off while it is the active layer.
TEST(SimWindow, TheOpacityBoxIsOffWhileTheBackgroundIsActive) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "neg.tif";
  write_small_scan(file);
  EditorWindow* window = start_editor_window();
  const int id = Editor::instance().open_document(file);
  QTreeWidget* panel = window->layers_panel();
  ASSERT_TRUE(pump_until([&] { return panel->topLevelItemCount() == 1; }));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(window->opacity_box()->isEnabled());

  photoshop::dispatch()->do_javascript("app.activeDocument.artLayers.add();");
  ASSERT_TRUE(pump_until([&] { return panel->topLevelItemCount() == 2; }));
  EXPECT_TRUE(pump_until([&] { return window->opacity_box()->isEnabled(); }));

  const int background = Editor::instance().document_model(id).layers.front().id;
  Editor::instance().select_layer(id, background);
  EXPECT_TRUE(pump_until([&] { return !window->opacity_box()->isEnabled(); }));
  Editor::instance().restart();
}

// What this process has written to disk so far (Linux), none where that is not known.
std::optional<long long> bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") return value;
  }
  return std::nullopt;
}

// A person's clicks in the Layers panel and opacities typed change the document in memory only.
TEST(SimWindow, ClicksAndOpacityChangesWriteNothingToDisk) {
  if (!bytes_written()) GTEST_SKIP() << "no /proc/self/io here";
  Editor::instance().restart();
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "neg.tif";
  testing::write_tiff(file, 600, 400, 16, [](int x, int y) {
    return std::array<std::uint16_t, 3>{std::uint16_t(x * 100), std::uint16_t(y * 150), 20000};
  });
  EditorWindow* window = start_editor_window();
  const int id = Editor::instance().open_document(file);
  photoshop::dispatch()->do_javascript(
      "app.activeDocument.artLayers.add(); app.activeDocument.artLayers.add();");
  QTreeWidget* panel = window->layers_panel();
  ASSERT_TRUE(pump_until([&] { return panel->topLevelItemCount() == 3; }));
  // Each row clicked, its eye clicked twice and a new opacity typed (the Background takes none).
  const auto act = [&](int round) {
    for (int row = 0; row < 3; ++row) {
      emit panel->itemClicked(panel->topLevelItem(row), int(LayerColumn::Name));
      ASSERT_TRUE(pump_until([&] { return panel->topLevelItem(row)->font(0).bold(); }));
      for (int i = 0; i < 2; ++i) {
        emit panel->itemClicked(panel->topLevelItem(row), int(LayerColumn::Eye));
        ASSERT_TRUE(pump_until([&] { return !Editor::instance().busy(); }));
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
      }
      if (window->opacity_box()->isEnabled()) window->opacity_box()->setValue(20 + round);
    }
    ASSERT_TRUE(pump_until([&] { return !Editor::instance().busy(); }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  act(0);  // what the first use of fonts and previews may cache
  const auto before = bytes_written();
  for (int round = 1; round <= 5; ++round) act(round);
  EXPECT_EQ(*bytes_written() - *before, 0);
  Editor::instance().restart();
}

// Clicks `button` of the question box on screen.
void answer_question(EditorWindow* window, QMessageBox::StandardButton button) {
  ASSERT_TRUE(pump_until([&] { return window->question() && window->question()->isVisible(); }));
  QAbstractButton* b = window->question()->button(button);
  ASSERT_TRUE(b);
  b->click();
}

// Types `name` into the Save As dialog on screen and presses Save.
void save_as_named(QFileDialog* dialog, const QString& name) {
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  field->setText(name);
  QMetaObject::invokeMethod(dialog, "accept");
}

TEST(SimWindow, ClosingADocumentByHandAsksFirstWhenItHoldsChanges) {
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  const auto file = base / "neg.tif";
  write_small_scan(file);
  EditorWindow* window = start_editor_window();
  auto* tabs = window->findChild<QTabWidget*>();
  auto* close_action = window->findChild<QAction*>(QStringLiteral("closeAction"));
  ASSERT_TRUE(tabs && close_action);
  EXPECT_EQ(close_action->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));

  struct Case {
    const char* name;
    bool changed;
    bool by_tab;                         // the tab's close button, else File > Close
    QMessageBox::StandardButton answer;  // NoButton: no question is expected
    bool closed;
    const char* saved;  // the file Save wrote, "" for none: its Save As is cancelled
    bool save_fails;    // Save As names a folder, and its write fails
  };
  const Case cases[] = {
      {"unchanged", false, true, QMessageBox::NoButton, true, "", false},
      {"changed, Cancel", true, false, QMessageBox::Cancel, false, "", false},
      {"changed, Don't Save", true, true, QMessageBox::Discard, true, "", false},
      {"changed, Save, then Save As cancelled", true, true, QMessageBox::Save, false, "", false},
      {"changed, Save, the save fails", true, false, QMessageBox::Save, false, "", true},
      // Last, so that no document is left shown for the next test.
      {"changed, Save", true, false, QMessageBox::Save, true, "kept.psd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor::instance().restart();
    const int id = Editor::instance().open_document(file);
    if (c.changed) Editor::instance().select_rectangle(id, 0, 0, 4, 4);
    ASSERT_TRUE(pump_until(
        [&] { return tabs->count() == 1 && tabs->tabText(0).endsWith(" *") == c.changed; }));
    if (c.by_tab) {
      auto* close_button = tabs->tabBar()->tabButton(0, QTabBar::RightSide);
      ASSERT_TRUE(close_button);
      QMetaObject::invokeMethod(close_button, "click");
    } else {
      close_action->trigger();
    }
    if (c.answer != QMessageBox::NoButton) {
      answer_question(window, c.answer);
      if (c.answer == QMessageBox::Save) {
        ASSERT_TRUE(pump_until([&] { return window->save_as_dialog() != nullptr; }));
        EXPECT_EQ(window->save_as_dialog()->selectedFiles().value(0).toStdString(),
                  (base / "neg.psd").string())
            << "the document's own name, as a Photoshop document";
        if (*c.saved) {
          save_as_named(window->save_as_dialog(), QStringLiteral("kept"));
        } else if (c.save_fails) {
          std::filesystem::create_directories(base / "folder.psd");
          save_as_named(window->save_as_dialog(), QStringLiteral("folder"));
          answer_question(window, QMessageBox::Yes);  // replace it
          ASSERT_TRUE(pump_until([&] {
            return window->question() && window->question()->objectName() == "saveFailed";
          }));
          answer_question(window, QMessageBox::Ok);
          for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
          EXPECT_FALSE(window->status_text().startsWith("Not done")) << "told once, in its own box";
        } else {
          window->save_as_dialog()->reject();
          ASSERT_TRUE(pump_until([&] { return window->save_as_dialog() == nullptr; }));
          for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        }
      }
    } else {
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(window->question(), nullptr);
    }
    EXPECT_TRUE(pump_until([&] { return Editor::instance().documents().empty() == c.closed; }));
    EXPECT_TRUE(pump_until([&] { return (tabs->count() == 0) == c.closed; }));
    if (*c.saved) EXPECT_EQ(testing::read_psd(base / c.saved).width, 8);
    EXPECT_FALSE(std::filesystem::exists(base / "neg.psd"));
  }
  Editor::instance().restart();
}

}  // namespace

TEST(SimWindow, FileSaveAsGivesTheFormatsExtensionAndAsksBeforeReplacing) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  const auto neg = base / "neg.tif";
  write_small_scan(neg);
  const std::string scan = file_bytes(neg);
  EditorWindow* window = start_editor_window();
  auto* save_as = window->findChild<QAction*>(QStringLiteral("saveAsAction"));
  ASSERT_TRUE(save_as);
  EXPECT_EQ(save_as->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  const int id = Editor::instance().open_document(neg);
  ASSERT_TRUE(pump_until([&] { return window->current_document() == id && save_as->isEnabled(); }));

  struct Round {
    const char* typed;
    QMessageBox::StandardButton replace;  // NoButton: not asked
    bool written;                         // neg.psd holds the document afterwards
  } rounds[] = {
      {"neg.tif", QMessageBox::NoButton, true},  // the scan's own name
      {"neg.tif", QMessageBox::No, false},       // neg.psd exists now
      {"neg.psd", QMessageBox::Yes, true},
  };
  const auto saved = base / "neg.psd";
  for (const Round& r : rounds) {
    SCOPED_TRACE(std::string(r.typed) + (r.replace == QMessageBox::Yes ? " yes" : ""));
    if (std::filesystem::exists(saved)) std::ofstream(saved, std::ios::binary) << "old";
    save_as->trigger();
    ASSERT_TRUE(pump_until([&] { return window->save_as_dialog() != nullptr; }));
    save_as_named(window->save_as_dialog(), QString::fromLatin1(r.typed));
    if (r.replace != QMessageBox::NoButton) answer_question(window, r.replace);
    if (r.replace == QMessageBox::No) {
      // Back at the dialog with the name asked about; only its Cancel ends the save.
      ASSERT_TRUE(pump_until([&] {
        QFileDialog* again = window->save_as_dialog();
        return again && again->isVisible() && again->selectedFiles().value(0) == saved.c_str();
      }));
      window->save_as_dialog()->reject();
    }
    ASSERT_TRUE(pump_until([&] { return window->save_as_dialog() == nullptr; }));
    EXPECT_EQ(file_bytes(saved).substr(0, 4), r.written ? "8BPS" : "old");
  }
  EXPECT_EQ(file_bytes(neg), scan);
  EXPECT_EQ(Editor::instance().document_info(id).name, "neg.psd");
  EXPECT_FALSE(Editor::instance().document_info(id).modified);
  Editor::instance().restart();
}

TEST(SimWindow, SaveDialogIsAFileDialogPrefilledWithTheProposal) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  const auto neg = base / "neg.tif";
  write_small_scan(neg);
  const auto scan = file_bytes(neg);
  EditorWindow* window = start_editor_window();
  Editor::instance().open_document(neg);
  auto app = photoshop::dispatch();

  // Accepted with another name, then cancelled, then names that meet the format's extension and
  // a file that exists.
  struct Round {
    std::string file;                     // typed into the dialog, empty: cancelled
    QMessageBox::StandardButton replace;  // the answer to "replace it?", NoButton: not asked
    std::string answer;
  };
  const std::vector<Round> rounds = {
      {"mine.psd", QMessageBox::NoButton, "OK|" + (base / "mine.psd").string()},
      {"", QMessageBox::NoButton, "CANCEL"},
      {"mine.psd", QMessageBox::No, "CANCEL"},
      {"neg.tif", QMessageBox::NoButton, "OK|" + (base / "neg.psd").string()},
      {"mine.psd", QMessageBox::Yes, "OK|" + (base / "mine.psd").string()},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.file);
    std::atomic<bool> done{false};
    std::string answer;
    std::thread worker([&] {
      answer = app->do_javascript(testing::save_script((base / "neg_vireola.psd").string())).text();
      done = true;
    });
    ASSERT_TRUE(
        pump_until([&] { return window->save_dialog() && window->save_dialog()->isVisible(); }));
    QFileDialog* dialog = window->save_dialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(dialog->selectedFiles().front().toStdString(), (base / "neg_vireola.psd").string());
    if (round.file.empty()) {
      dialog->reject();
    } else {
      // Typed into the name field, then the Save button.
      save_as_named(dialog, QString::fromStdString(round.file));
    }
    if (round.replace != QMessageBox::NoButton) answer_question(window, round.replace);
    if (round.replace == QMessageBox::No) {
      // Back at the dialog with the name asked about; only its Cancel ends the save.
      const QString asked = QString::fromStdString((base / round.file).string());
      ASSERT_TRUE(pump_until([&] {
        QFileDialog* again = window->save_dialog();
        return again && again->isVisible() && again->selectedFiles().value(0) == asked;
      }));
      EXPECT_FALSE(done.load());
      window->save_dialog()->reject();
    }
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    // A dialog left unanswered would hold the worker for good.
    while (!done) Editor::instance().cancel_save_dialog();
    worker.join();
    EXPECT_EQ(answer, round.answer);
    EXPECT_TRUE(pump_until([&] { return window->save_dialog() == nullptr; }));
  }
  EXPECT_TRUE(std::filesystem::exists(base / "mine.psd"));
  EXPECT_FALSE(std::filesystem::exists(base / "neg_vireola.psd"));
  EXPECT_EQ(file_bytes(neg), scan);
  Editor::instance().restart();
}

// A script waits on the Save dialog that the window shows: meanwhile the window must not wait for
// the editor. A click on a layer's eye and a close answered "Don't Save" return at once and are
// carried out after the script, in order.
TEST(SimWindow, ActionsWhileAScriptWaitsOnTheSaveDialogReturnAtOnceAndFollowIt) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  for (const char* name : {"a.tif", "b.tif"}) write_small_scan(base / name);
  EditorWindow* window = start_editor_window();
  auto* tabs = window->findChild<QTabWidget*>();
  const int b = Editor::instance().open_document(base / "b.tif");
  Editor::instance().select_rectangle(b, 0, 0, 4, 4);  // changed: closing it asks
  const int a = Editor::instance().open_document(base / "a.tif");
  ASSERT_TRUE(pump_until([&] {
    return tabs->count() == 2 && window->current_document() == a &&
           tabs->tabText(0).endsWith(" *") && window->layers_panel()->topLevelItemCount() == 1;
  }));

  std::atomic<bool> done{false};
  std::string answer;
  std::thread worker([&] {
    answer = photoshop::dispatch()
                 ->do_javascript(testing::save_script((base / "a_saved.psd").string()))
                 .text();
    done = true;
  });
  ASSERT_TRUE(
      pump_until([&] { return window->save_dialog() && window->save_dialog()->isVisible(); }));
  // A window that waited for the editor would wait for good: the dialog is then given up after a
  // while, so that the test fails instead of hanging.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!finished) Editor::instance().cancel_save_dialog();
  });

  QTreeWidgetItem* row = window->layers_panel()->topLevelItem(0);
  emit window->layers_panel()->itemClicked(row, int(LayerColumn::Eye));
  QMetaObject::invokeMethod(tabs->tabBar()->tabButton(0, QTabBar::RightSide), "click");
  answer_question(window, QMessageBox::Discard);
  EXPECT_TRUE(Editor::instance().save_dialog()) << "the window waited for the script";
  EXPECT_FALSE(done);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(tabs->count(), 2) << "carried out before the script ended";

  save_as_named(window->save_dialog(), QStringLiteral("a_saved"));
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  finished = true;
  watchdog.join();
  worker.join();
  EXPECT_EQ(answer, "OK|" + (base / "a_saved.psd").string());
  const auto docs = Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs.front().id, a);
  EXPECT_FALSE(docs.front().layers.front().visible);
  // Saved before the click hid its layer.
  EXPECT_TRUE(testing::read_psd(base / "a_saved.psd").width == 8);
  EXPECT_TRUE(pump_until([&] { return tabs->count() == 1; }));
  Editor::instance().restart();
}

// An action that finds its document gone changes nothing and says why.
TEST(SimWindow, AnActionOnADocumentGoneMeanwhileShowsWhyInTheStatusBar) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  write_small_scan(base / "a.tif");
  EditorWindow* window = start_editor_window();
  const int a = Editor::instance().open_document(base / "a.tif");
  ASSERT_TRUE(pump_until([&] { return window->layers_panel()->topLevelItemCount() == 1; }));
  // Closed by a script whose snapshot the window has not seen yet.
  std::thread([a] { photoshop::dispatch()->do_javascript(photoshop::close_doc_jsx(a)); }).join();
  emit window->layers_panel()->itemClicked(window->layers_panel()->topLevelItem(0),
                                           int(LayerColumn::Eye));
  EXPECT_TRUE(pump_until([&] { return window->status_text().startsWith("Not done: "); }))
      << window->status_text().toStdString();
  EXPECT_TRUE(Editor::instance().documents().empty());
  Editor::instance().restart();
}

// A queued user call counts as the editor's work (tests wait on busy() for it) and hears how it
// ended.
TEST(SimWindow, AQueuedUserCallKeepsTheEditorBusyAndHearsHowItEnded) {
  Editor::instance().restart();
  std::atomic<bool> busy_inside{false};
  std::atomic<int> ended{0};
  std::optional<std::string> failure{"not heard"};
  Editor::instance().queue_user_call([&] { busy_inside = Editor::instance().busy(); },
                                     [&](std::optional<std::string> f) {
                                       failure = std::move(f);
                                       ++ended;
                                     });
  EXPECT_TRUE(pump_until([&] { return ended.load() == 1; }));
  EXPECT_TRUE(busy_inside.load());
  EXPECT_EQ(failure, std::nullopt);
}

// Quitting the editor from its window (the close box, File > Quit) asks about each changed
// document; Cancel, or a Save As given up, keeps everything open. Once quit, the editor is gone
// and its window too; the program's next dispatch starts it again and the window comes back with
// the document.
TEST(SimWindow, QuittingAsksAboutChangedDocumentsAndTheNextDispatchStartsTheEditorAgain) {
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  for (const char* name : {"changed.tif", "same.tif"}) write_small_scan(base / name);
  EditorWindow* window = start_editor_window();
  auto* quit = window->findChild<QAction*>(QStringLiteral("quitAction"));
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  struct Case {
    const char* name;
    bool by_close_box;  // else File > Quit
    QMessageBox::StandardButton answer;
    bool give_up_save_as;  // Save, then the Save As dialog cancelled
    bool quits;
    const char* saved;  // the file Save wrote, "" for none
  };
  const Case cases[] = {
      {"Cancel", true, QMessageBox::Cancel, false, false, ""},
      {"Save, Save As cancelled", false, QMessageBox::Save, true, false, ""},
      {"Don't Save", true, QMessageBox::Discard, false, true, ""},
      {"Save", false, QMessageBox::Save, false, true, "kept.psd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor::instance().restart();
    window->show();
    const int changed = Editor::instance().open_document(base / "changed.tif");
    Editor::instance().select_rectangle(changed, 0, 0, 4, 4);
    Editor::instance().open_document(base / "same.tif");
    ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 2; }));
    if (c.by_close_box) {
      window->close();
    } else {
      quit->trigger();
    }
    answer_question(window, c.answer);
    if (c.answer == QMessageBox::Save) {
      ASSERT_TRUE(pump_until([&] { return window->save_as_dialog() != nullptr; }));
      if (c.give_up_save_as) {
        window->save_as_dialog()->reject();
      } else {
        save_as_named(window->save_as_dialog(), QStringLiteral("kept"));
      }
    }
    if (c.quits) {
      EXPECT_TRUE(
          pump_until([&] { return Editor::instance().has_quit() && !window->isVisible(); }));
      EXPECT_TRUE(Editor::instance().documents().empty());
    } else {
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(Editor::instance().has_quit());
      EXPECT_EQ(Editor::instance().documents().size(), 2u);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->question(), nullptr) << "asked once only";
    }
    if (*c.saved) EXPECT_EQ(testing::read_psd(base / c.saved).width, 8);
  }
  // Gone for the program: its handles are disconnected, and so is a new one's script, until
  // the program's connection check starts the editor again.
  auto before = make_application();
  EXPECT_THROW(before->version(), photoshop::ComError);
  auto app = photoshop::dispatch();
  EXPECT_THROW(app->do_javascript("1"), photoshop::ComError);
  EXPECT_TRUE(Editor::instance().has_quit());
  ASSERT_TRUE(photoshop::check_photoshop_available());
  EXPECT_FALSE(Editor::instance().has_quit());
  app->open(base / "same.tif");
  EXPECT_TRUE(
      pump_until([&] { return window->isVisible() && window->shown_documents().size() == 1; }));
  Editor::instance().restart();
}

// The window first stands beside the program's window, which is always on top at the left, over
// the rest of the screen; the place and size a person gives it are kept when it quits and comes
// back.
TEST(SimWindow, OpensBesideTheProgramsWindowAndKeepsItsPlaceAcrossAQuit) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  write_small_scan(base / "a.tif");
  EditorWindow* window = start_editor_window();
  window->show();
  const QRect room = window->screen()->availableGeometry();
  QWidget program;
  program.setGeometry(room.left() + 50, room.top() + 100, std::min(380, room.width() / 3), 350);
  program.show();
  window->place_beside(program);
  // Where a window system frames windows, the place holds once it has: not pushed down by the
  // title bar and out of the screen.
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    pump_until([&] { return window->frameGeometry() != window->geometry(); });
    pump_until([] { return false; }, std::chrono::milliseconds(200));
  }
  EXPECT_GT(window->frameGeometry().left(), program.frameGeometry().right());
  EXPECT_LT(window->frameGeometry().left(), program.frameGeometry().right() + 40);
  EXPECT_EQ(window->frameGeometry().right(), room.right());
  EXPECT_EQ(window->frameGeometry().top(), room.top());
  EXPECT_EQ(window->frameGeometry().bottom(), room.bottom());

  // Fitted again only once the window system has framed it: where it never does (offscreen), or
  // once it has, a person's place stays.
  const QRect mine(room.left() + 120, room.top() + 60, 500, 400);
  window->setGeometry(mine);
  pump_until([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(window->geometry(), mine);

  // Quit from its window, or gone by the editor's own quit.
  for (bool by_window : {true, false}) {
    SCOPED_TRACE(by_window ? "File > Quit" : "the editor quits");
    const QRect place = mine.translated(by_window ? 0 : 30, 20);
    window->setGeometry(place);
    if (by_window) {
      window->quit_editor();
    } else {
      Editor::instance().quit();
    }
    ASSERT_TRUE(pump_until([&] { return Editor::instance().has_quit() && !window->isVisible(); }));
    window->setGeometry(room);  // what a window system may do to a window it unmaps
    photoshop::check_photoshop_available()->open(base / "a.tif");
    ASSERT_TRUE(
        pump_until([&] { return window->isVisible() && !window->shown_documents().empty(); }));
    EXPECT_EQ(window->geometry(), place);
  }
  // Raised again while up, it stays where a person has moved it since.
  const QRect moved = mine.translated(60, 40);
  window->setGeometry(moved);
  write_small_scan(base / "b.tif");
  Editor::instance().open_document(base / "b.tif");
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 2; }));
  EXPECT_EQ(window->geometry(), moved);
  Editor::instance().restart();
}

// The connection check starts the quit editor as a new Photoshop process: what Photoshop keeps
// on disk stays; a fault meant for the process that quit does not carry over.
TEST(SimWindow, TheConnectionCheckStartsANewEditorKeepingOnlyWhatPhotoshopKeeps) {
  Editor::instance().restart();
  EditorWindow* window = start_editor_window();
  Editor::instance().set_history_states(3);
  window->quit_editor();
  ASSERT_TRUE(pump_until([&] { return Editor::instance().has_quit(); }));
  Editor::instance().fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION, "for the one that quit");
  auto app = photoshop::check_photoshop_available();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->do_javascript("app.preferences.numberOfHistoryStates").text(), "3");
  Editor::instance().restart();
}

// The program's end: while the editor holds a document the process goes on with its window until
// the editor is quit; with none it ends at once.
TEST(SimWindow, TheEditorWithDocumentsOutlivesTheProgramUntilItIsQuit) {
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  write_small_scan(base / "a.tif");
  for (bool with_document : {false, true}) {
    SCOPED_TRACE(with_document ? "a changed document" : "no document");
    Editor::instance().restart();
    QPointer<EditorWindow> window = start_editor_window();
    if (with_document) {
      const int a = Editor::instance().open_document(base / "a.tif");
      Editor::instance().select_rectangle(a, 0, 0, 4, 4);
    }
    // Its snapshot may be still on its way: the window is not pumped before the program's end.
    bool ran_on = false;
    QTimer::singleShot(300, window, [&] {
      ran_on = true;
      EXPECT_FALSE(Editor::instance().has_quit());
      window->close();
      answer_question(window, QMessageBox::Discard);
    });
    const auto start = std::chrono::steady_clock::now();
    run_editor_to_its_end();
    EXPECT_EQ(ran_on, with_document);
    EXPECT_EQ(Editor::instance().has_quit(), with_document);
    EXPECT_EQ(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300),
              !with_document);
    EXPECT_TRUE(window.isNull()) << "the window goes with the editor";
  }
  Editor::instance().restart();
}

}  // namespace vireola::sim
