// The editor window follows the editor: a tab per open document showing its composite.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "photoshop/documents.h"
#include "sim/save_script.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"
#include "sim/window/editor_window.h"
#include "support/pump.h"

namespace vireola::sim {
namespace {

using vireola::testing::pump_until;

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

TEST(SimWindow, ToolbarFollowsAndSetsTheCurrentTool) {
  Editor::instance().restart();
  EditorWindow* window = start_editor_window();
  auto app = photoshop::dispatch();
  // The tool is set from a script and the toolbar has to follow. A tool without a button leaves
  // the window on the one it showed before.
  struct Step {
    const char* script;
    WindowTool tool;
  } steps[] = {
      {"app.currentTool = 'colorSamplerTool';", WindowTool::ColorSampler},
      {"app.currentTool = 'marqueeRectTool';", WindowTool::Marquee},
      {"app.currentTool = 'colorSamplerTool';", WindowTool::ColorSampler},
      {"app.currentTool = 'handTool';", WindowTool::ColorSampler},  // not one of the window's
  };
  for (const auto& s : steps) {
    app->do_javascript(s.script);
    EXPECT_TRUE(pump_until([&] { return window->tool() == s.tool; })) << s.script;
  }
  // The button is found by its object name, which is the same text scripts use for the tool.
  auto* marquee = window->findChild<QToolButton*>("marqueeRectTool");
  ASSERT_TRUE(marquee);
  marquee->click();
  // The click reaches the editor at once, while the window's own state is awaited below because it
  // follows the editor.
  EXPECT_EQ(Editor::instance().current_tool(), "marqueeRectTool");
  EXPECT_TRUE(pump_until([&] { return window->tool() == WindowTool::Marquee; }));
  Editor::instance().restart();
}

}  // namespace

TEST(SimWindow, SaveDialogIsAFileDialogPrefilledWithTheProposal) {
  Editor::instance().restart();
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  const auto neg = base / "neg.tif";
  testing::write_tiff(neg, 8, 6, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{30000, 20000, 10000};
  });
  EditorWindow* window = start_editor_window();
  Editor::instance().open_document(neg);
  auto app = photoshop::dispatch();

  // Accepted with another name, then cancelled.
  struct Round {
    std::string file;  // typed into the dialog, empty: cancelled
    std::string answer;
  };
  // The typed name has no folder, so it lands in the folder of the proposed file. A cancelled
  // dialog must give the script CANCEL and no path.
  const std::vector<Round> rounds = {
      {"mine.psd", "OK|" + (base / "mine.psd").string()},
      {"", "CANCEL"},
  };
  for (const auto& round : rounds) {
    // Polled here while the worker sets it, so it has to be atomic. The answer string is not, and
    // is read only after join().
    std::atomic<bool> done{false};
    std::string answer;
    // The script does not return until the dialog is answered. It runs on another thread because
    // this one has to keep pumping the event loop that shows the dialog; calling it here would
    // block both.
    std::thread worker([&] {
      answer = app->do_javascript(testing::save_script((base / "neg_vireola.psd").string())).text();
      done = true;
    });
    ASSERT_TRUE(
        pump_until([&] { return window->save_dialog() && window->save_dialog()->isVisible(); }));
    QFileDialog* dialog = window->save_dialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    // The dialog must open with the script's proposed path already selected, before anything is
    // typed.
    EXPECT_EQ(dialog->selectedFiles().front().toStdString(), (base / "neg_vireola.psd").string());
    if (round.file.empty()) {
      dialog->reject();
    } else {
      // Typed into the name field, then the Save button.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(round.file));
      // accept() is protected in QFileDialog, so it is invoked by name through the meta-object
      // system.
      QMetaObject::invokeMethod(dialog, "accept");
    }
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, round.answer);
    // The dialog must be gone before the next round, or that round's wait would find the old one.
    EXPECT_TRUE(pump_until([&] { return window->save_dialog() == nullptr; }));
  }
  EXPECT_TRUE(std::filesystem::exists(base / "mine.psd"));
  // The proposed name was replaced in the first round and cancelled in the second, so no file may
  // exist under it.
  EXPECT_FALSE(std::filesystem::exists(base / "neg_vireola.psd"));
  Editor::instance().restart();
}

}  // namespace vireola::sim
