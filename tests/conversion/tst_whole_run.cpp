// A whole conversion of a synthetic negative in the simulated editor, as "Select file" starts
// it, with a scripted user answering the file dialog and both samplings: the finished stack,
// the closing console lines, the finishing buttons, the recorded document, Photoshop's
// palettes, nothing of ours left in the temporary folder, and the exported document as a reader
// of the format that is not ours finds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>
#include <QWidget>
#include <cmath>
#include <fstream>
#include <regex>
#include <variant>

#include "conversion/run_frame.h"
#include "conversion/whole_run_fixture.h"
#include "core/app_state.h"
#include "core/path_text.h"
#include "core/window_registry.h"
#include "finishing_tools.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "run_driver.h"
#include "scripted_user.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/window/editor_window.h"
#include "support/negatives.h"
#include "support/pump.h"

namespace vireola::testing {
namespace {

TEST_F(WholeRun, ACancelAtTheLastTwoCancelPointsClosesTheDocumentAndStops) {
  struct Case {
    int point;
    const char* stop;
  } cases[] = {{8, "INFO - STOP: cancelled (step 25)"}, {9, "INFO - STOP: cancelled (step 26)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    sim::Editor::instance().restart();
    reset_app_state();
    console.clear();
    window.clear();
    conversion::detail::set_cancel_point_hook([point = c.point](int p) {
      if (p == point) app_state().set_cancel_requested(true);
    });
    {
      simrun::ScriptedUser user(negative_and_user(), hands());
      ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    }
    conversion::detail::set_cancel_point_hook({});
    EXPECT_EQ(last_stop(), c.stop);
    EXPECT_FALSE(logged("CRASH"));
    const auto texts = console.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Cancelled by user");
    EXPECT_EQ(texts.back(), ConsoleRecorder::LINK);
    EXPECT_TRUE(sim::Editor::instance().documents().empty()) << "the document is closed";
    EXPECT_TRUE(sim::Editor::instance().palettes_visible());
    EXPECT_FALSE(app_state().palettes_hidden);
    EXPECT_FALSE(app_state().processing);
    EXPECT_TRUE(app_state()._open_vireola_ids.empty());
    EXPECT_FALSE(window.finishing_buttons_shown());
    EXPECT_EQ(temp_files_left(), std::vector<std::string>{});
  }
}

TEST_F(WholeRun, AFailedFirstPaletteToggleLeavesNoPalettesHidden) {
  // 0: the run finishes; otherwise the cancel point the user cancels at.
  for (const int point : {0, 3, 4, 9}) {
    SCOPED_TRACE(point);
    sim::Editor::instance().restart();
    reset_app_state();
    console.clear();
    photoshop::set_step_observer([](const std::string& step) {
      if (step == "hide_palettes") {
        sim::Editor::instance().fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION,
                                               "Error 8800: General Photoshop error occurred.");
      }
    });
    conversion::detail::set_cancel_point_hook([point](int p) {
      if (p == point) app_state().set_cancel_requested(true);
    });
    const std::size_t before = logs->text().size();
    {
      simrun::ScriptedUser user(negative_and_user(), hands());
      ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    }
    conversion::detail::set_cancel_point_hook({});
    photoshop::set_step_observer({});
    // A sampling dialog goes 50 ms after the run left it: the next user must not meet it.
    for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::string text = logs->text().substr(before);
    EXPECT_NE(text.find("WARNING - Could not toggle palettes: Step failed: hide_palettes"),
              std::string::npos);
    EXPECT_EQ(text.find("CRASH"), std::string::npos) << text;
    EXPECT_EQ(text.find("STOP: cancelled") != std::string::npos, point != 0) << text;
    EXPECT_TRUE(sim::Editor::instance().palettes_visible());
    EXPECT_FALSE(app_state().palettes_hidden);
  }
}

TEST_F(WholeRun, ASyntheticNegativeBecomesTheFinishedStack) {
  simrun::UserPlan plan = negative_and_user();
  const auto negative = *plan.input;
  const std::string before = read_file(negative);
  {
    simrun::ScriptedUser user(std::move(plan), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    user_seen = user.seen();
  }

  EXPECT_FALSE(logged("CRASH")) << logs->text();
  EXPECT_EQ(last_stop(), "");
  // The closing lines: the time and the source size, then the link line.
  const auto texts = console.texts();
  const std::regex done(R"(\nDone in \d+\.\d\ds - Source: \d+\.\dMB)");
  auto it = std::find_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return std::regex_match(t, done); });
  ASSERT_NE(it, texts.end()) << "no closing line";
  ASSERT_NE(it + 1, texts.end());
  EXPECT_EQ(*(it + 1), ConsoleRecorder::LINK);
  EXPECT_EQ(last_of(texts), ConsoleRecorder::LINK);
  // The finishing buttons, in order, and the window back at rest.
  const auto calls = window.calls();
  const std::vector<std::string> shown{"show_sat_mask_btn", "show_local_contrast_btn",
                                       "show_export_btn"};
  EXPECT_TRUE(std::search(calls.begin(), calls.end(), shown.begin(), shown.end()) != calls.end());
  EXPECT_TRUE(window.finishing_buttons_shown());
  EXPECT_EQ(window.button_text(), "Select file");

  // The document: recorded for the finishing tools, its stack finished.
  const auto docs = sim::Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);
  auto& state = app_state();
  EXPECT_EQ(state._open_vireola_ids, std::set<std::int64_t>{docs.front().id});
  EXPECT_FALSE(state.processing);
  EXPECT_FALSE(state.palettes_hidden);
  EXPECT_TRUE(sim::Editor::instance().palettes_visible());
  EXPECT_EQ(state.current_step, 33);

  const sim::Document doc = sim::Editor::instance().document_model(docs.front().id);
  std::vector<std::string> names;
  std::vector<std::string> hidden;
  for (auto l = doc.layers.rbegin(); l != doc.layers.rend(); ++l) {
    names.push_back(l->name);
    if (!l->visible) hidden.push_back(l->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CLIP CONTROL", "SATURATION", "PRIMARIES",
                                             "CONTRAST %", "LOG DENSITY %",
                                             "MONOCHROMATIC CONTRAST", "RED/GREEN LUMINANCE",
                                             "WHITE BALANCE", "COLOR", "Background"}));
  EXPECT_EQ(hidden, (std::vector<std::string>{"PRIMARIES", "RED/GREEN LUMINANCE"}));
  EXPECT_EQ(doc.find_layer(doc.active_layer_id)->name, "WHITE BALANCE");
  EXPECT_TRUE(doc.channels.empty());
  EXPECT_FALSE(doc.selection);
  EXPECT_DOUBLE_EQ(doc.resolution, 240.0);
  ASSERT_TRUE(doc.layer_by_name("CLIP CONTROL").mask) << "the zone";
  for (const char* name : {"SATURATION", "PRIMARIES", "CONTRAST %", "LOG DENSITY %", "COLOR",
                           "RED/GREEN LUMINANCE", "WHITE BALANCE"}) {
    EXPECT_FALSE(doc.layer_by_name(name).mask) << name;
  }

  // Nothing of ours left behind, the negative untouched.
  EXPECT_EQ(temp_files_left(), std::vector<std::string>{});
  EXPECT_EQ(read_file(negative), before);
}

TEST_F(WholeRun, AThinPictureFinishes) {
  // Scaled to 1500 pixels on its long side, the picture and its zone would be 0 pixels high.
  const auto negative = dir.file("strip.tif");
  write_tiff(negative, TiffSpec{.width = 10000, .height = 2, .bits = 16},
             synthetic_negative({.width = 10000, .height = 2, .border = 0}));
  for (const char* mode : {"Quality", "Fast"}) {
    SCOPED_TRACE(mode);
    sim::Editor::instance().restart();
    reset_app_state();
    window.set_options(mode, false);
    const std::size_t before = logs->text().size();
    simrun::UserPlan plan;
    plan.input = negative;
    plan.skip_mask = true;
    plan.corners = std::array<simrun::Point, 4>{{{100, 0}, {9900, 0}, {9900, 1}, {100, 1}}};
    {
      simrun::ScriptedUser user(std::move(plan), hands());
      ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    }
    const std::string text = logs->text().substr(before);
    EXPECT_NE(text.find(std::string("Analysis mode: ") + mode), std::string::npos) << text;
    EXPECT_EQ(text.find("CRASH"), std::string::npos) << text;
    EXPECT_EQ(text.find("STOP: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Auto presets failed"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO - Auto presets: "), std::string::npos) << text;
    EXPECT_EQ(app_state().current_step, 33);
    EXPECT_TRUE(window.finishing_buttons_shown());
  }
}

TEST_F(WholeRun, AFinishedRunThenTheThreeFinishingTools) {
  simrun::UserPlan plan = negative_and_user();
  const auto negative = *plan.input;
  {
    simrun::ScriptedUser user(std::move(plan), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  ASSERT_EQ(sim::Editor::instance().documents().size(), 1u);
  const auto records = simrun::press_finishing_buttons({true, true, ""}, std::chrono::minutes(5));
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_TRUE(r.ended) << r.tool;
  auto stem = negative.stem();
  stem += "_vireola.psd";
  const auto exported = negative.parent_path() / stem;
  EXPECT_EQ(records[2].offered, path_text(exported));

  const auto texts = console.texts();
  for (const std::string& line :
       std::vector<std::string>{"Saturation mask created.", "Local contrast created.",
                                "Exported: " + path_text(exported)}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  }
  EXPECT_TRUE(std::filesystem::exists(exported));
  EXPECT_TRUE(sim::Editor::instance().documents().empty()) << "closed after the export";
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
  EXPECT_FALSE(window.finishing_buttons_shown());
  EXPECT_FALSE(logged("Local contrast error")) << logs->text();
  EXPECT_EQ(temp_files_left(), std::vector<std::string>{});
}

TEST_F(WholeRun, AnExportNeverWritesTheScanAndReplacesAFileOnlyWhenTheUserSaysSo) {
  simrun::UserPlan plan = negative_and_user();
  const auto negative = *plan.input;
  const std::string scan = read_file(negative);
  {
    simrun::ScriptedUser user(std::move(plan), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  const auto existing = negative.parent_path() / "existing.psd";
  { std::ofstream(existing, std::ios::binary) << "someone's work"; }
  // Refused: a cancel; the document stays for another try.
  auto records = simrun::press_finishing_buttons({false, false, path_text(existing), false},
                                                 std::chrono::minutes(5));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ended);
  EXPECT_EQ(read_file(existing), "someone's work");
  EXPECT_EQ(sim::Editor::instance().documents().size(), 1u);
  EXPECT_TRUE(window.finishing_buttons_shown());

  // The scan's own path: the document is saved beside it with the format's extension, over an
  // older export the user agrees to replace.
  auto saved = negative;
  saved.replace_extension(".psd");
  { std::ofstream(saved, std::ios::binary) << "an older export"; }
  records = simrun::press_finishing_buttons({false, false, path_text(negative), true},
                                            std::chrono::minutes(5));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ended);
  const auto texts = console.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Exported: " + path_text(saved)), texts.end());
  EXPECT_EQ(read_file(saved).substr(0, 4), "8BPS");
  EXPECT_EQ(read_file(negative), scan);
  EXPECT_TRUE(sim::Editor::instance().documents().empty());
}

// Clicks a cell of the Layers panel, as a person's hand does.
void click_cell(QTreeWidget* tree, QTreeWidgetItem* item, sim::LayerColumn column) {
  const int c = int(column);
  const QPoint at(tree->header()->sectionViewportPosition(c) + tree->header()->sectionSize(c) / 2,
                  tree->visualItemRect(item).center().y());
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, QPointF(at), tree->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  held, {});
    QCoreApplication::sendEvent(tree->viewport(), &e);
  }
}

QTreeWidgetItem* row_named(QTreeWidget* tree, const QString& name) {
  const auto found = tree->findItems(name, Qt::MatchExactly, int(sim::LayerColumn::Name));
  return found.isEmpty() ? nullptr : found.front();
}

TEST_F(WholeRun, TheLayersPanelShowsTheFinishedStackAndAHandClosedDocumentLetsANewRunStart) {
  using sim::LayerColumn;
  sim::EditorWindow* editor_window = sim::start_editor_window();
  editor_window->show();
  {
    simrun::ScriptedUser user(negative_and_user(), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  ASSERT_EQ(sim::Editor::instance().documents().size(), 1u);
  const int doc = sim::Editor::instance().documents().front().id;
  QTreeWidget* panel = editor_window->layers_panel();
  ASSERT_TRUE(pump_until([&] { return panel->topLevelItemCount() == 10; }));

  struct Row {
    const char* name;
    const char* kind;
    const char* eye;
    const char* mask;  // nullptr: not checked
    const char* blend;
    const char* opacity;  // nullptr: the run's measured value
    const char* label;
  };
  const char* full = "\u25A3";   // a mask holding a picture
  const char* empty = "\u25A1";  // a mask that reveals all
  const Row rows[] = {
      {"CLIP CONTROL", "levels", "Visible", full, "Normal", "100 %", "Red"},
      {"SATURATION", "hue/saturation", "Visible", empty, "Color", "100 %", "Green"},
      {"PRIMARIES", "channel mixer", "Hidden", empty, "Normal", "100 %", ""},
      {"CONTRAST %", "curves", "Visible", empty, "Normal", nullptr, "Blue"},
      {"LOG DENSITY %", "curves", "Visible", empty, "Normal", nullptr, "Blue"},
      {"MONOCHROMATIC CONTRAST", "curves", "Visible", nullptr, "Normal", "95 %", "Red"},
      {"RED/GREEN LUMINANCE", "curves", "Hidden", empty, "Luminosity", "50 %", ""},
      {"WHITE BALANCE", "curves", "Visible", empty, "Normal", "100 %", "Green"},
      {"COLOR", "curves", "Visible", empty, "Normal", "100 %", "Red"},
      {"Background", "pixels", "Visible", "", "", "", ""},
  };
  const sim::Document model = sim::Editor::instance().document_model(doc);
  for (int i = 0; i < 10; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    QTreeWidgetItem* item = panel->topLevelItem(i);
    EXPECT_EQ(item->text(int(LayerColumn::Name)).toStdString(), r.name);
    EXPECT_EQ(item->text(int(LayerColumn::Kind)).toStdString(), r.kind);
    EXPECT_EQ(item->toolTip(int(LayerColumn::Eye)).toStdString(), r.eye);
    if (r.mask) EXPECT_EQ(item->text(int(LayerColumn::Mask)).toStdString(), r.mask);
    EXPECT_EQ(item->text(int(LayerColumn::Blend)).toStdString(), r.blend);
    const std::string opacity =
        r.opacity ? r.opacity
                  : std::to_string(std::lround(model.layer_by_name(r.name).opacity)) + " %";
    EXPECT_EQ(item->text(int(LayerColumn::Opacity)).toStdString(), opacity);
    EXPECT_EQ(item->toolTip(int(LayerColumn::Label)).toStdString(), r.label);
    EXPECT_EQ(item->icon(int(LayerColumn::Label)).isNull(), *r.label == 0);
    EXPECT_EQ(item->font(int(LayerColumn::Name)).bold(), std::string(r.name) == "WHITE BALANCE");
  }
  EXPECT_EQ(panel->currentItem()->text(int(LayerColumn::Name)), "WHITE BALANCE");

  // The eye shows a hidden layer, and the picture is drawn again with it.
  const QImage before = editor_window->shown_image(doc);
  click_cell(panel, row_named(panel, "PRIMARIES"), LayerColumn::Eye);
  EXPECT_TRUE(sim::Editor::instance().document_model(doc).layer_by_name("PRIMARIES").visible);
  ASSERT_TRUE(pump_until([&] {
    QTreeWidgetItem* item = row_named(panel, "PRIMARIES");
    return item && item->toolTip(int(LayerColumn::Eye)) == "Visible";
  }));
  EXPECT_TRUE(pump_until([&] { return editor_window->shown_image(doc) != before; }));

  // Whichever layer is active (its row in bold), every column fits the panel's width.
  for (const char* name : {"WHITE BALANCE", "SATURATION", "MONOCHROMATIC CONTRAST"}) {
    click_cell(panel, row_named(panel, name), LayerColumn::Name);
    ASSERT_TRUE(pump_until([&] {
      QTreeWidgetItem* item = row_named(panel, name);
      return item && item->font(int(LayerColumn::Name)).bold();
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->horizontalScrollBar()->isVisible()) << name;
    EXPECT_EQ(panel->header()->length(), panel->viewport()->width()) << name;
  }

  // A click on a row makes its layer active; the opacity box then edits that layer.
  click_cell(panel, row_named(panel, "COLOR"), LayerColumn::Name);
  ASSERT_TRUE(pump_until([&] {
    QTreeWidgetItem* item = row_named(panel, "COLOR");
    return item && item->font(int(LayerColumn::Name)).bold() && panel->currentItem() == item &&
           editor_window->opacity_box()->isEnabled();
  }));
  EXPECT_EQ(sim::Editor::instance().document_info(doc).active_layer, "COLOR");
  EXPECT_FALSE(row_named(panel, "WHITE BALANCE")->font(int(LayerColumn::Name)).bold());
  editor_window->opacity_box()->setValue(40);
  EXPECT_DOUBLE_EQ(sim::Editor::instance().document_model(doc).layer_by_name("COLOR").opacity, 40);
  EXPECT_TRUE(pump_until([&] {
    QTreeWidgetItem* item = row_named(panel, "COLOR");
    return item && item->text(int(LayerColumn::Opacity)) == "40 %";
  }));

  // Closed by hand without saving: gone for the program too, so "Select file" starts a run.
  editor_window->close_document(doc);
  ASSERT_TRUE(pump_until([&] { return editor_window->question() != nullptr; }));
  editor_window->question()->button(QMessageBox::Discard)->click();
  ASSERT_TRUE(pump_until([] { return sim::Editor::instance().documents().empty(); }));
  console.clear();
  {
    simrun::ScriptedUser user(negative_and_user(), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    user_seen = user.seen();
  }
  // Past the start guard, the run asks for the file and converts it again.
  EXPECT_NE(last_stop(), "INFO - STOP: processed document still open (step 0)");
  EXPECT_NE(std::find(user_seen.begin(), user_seen.end(), "file dialog"), user_seen.end());
  EXPECT_FALSE(app_state()._open_vireola_ids.count(doc)) << "the closed document is forgotten";
  EXPECT_TRUE(window.finishing_buttons_shown());
  EXPECT_EQ(sim::Editor::instance().documents().size(), 1u);
}

// The editor quit from its window while "Mask sampling" waits: the OK finds Photoshop gone and
// the run ends as with a Photoshop that was closed. The next "Select file" starts the editor again
// through the program's own dispatch, and its window comes back with the document.
TEST_F(WholeRun, QuittingTheEditorDuringMaskSamplingEndsTheRunAndSelectFileStartsItAgain) {
  sim::EditorWindow* editor_window = sim::start_editor_window();
  editor_window->show();
  photoshop::set_factory({});  // the platform's dispatch, which starts a quit editor again
  simrun::EditorHands quitting = hands();
  bool quit_asked = false;
  quitting.select = [&](const simrun::Marquee&) {
    quit_asked = true;
    editor_window->close();  // the close box
    if (QMessageBox* question = editor_window->question()) {
      question->button(QMessageBox::Discard)->click();
    }
  };
  {
    simrun::ScriptedUser user(negative_and_user(), quitting);
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  EXPECT_TRUE(quit_asked);
  EXPECT_TRUE(logged("CRASH")) << logs->text();
  const auto texts = console.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\nPhotoshop stopped responding or was closed."),
            texts.end());
  EXPECT_FALSE(app_state().processing);
  EXPECT_EQ(window.button_text(), "Select file");
  EXPECT_FALSE(editor_window->isVisible());

  console.clear();
  {
    simrun::ScriptedUser user(negative_and_user(), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  EXPECT_TRUE(window.finishing_buttons_shown()) << logs->text();
  ASSERT_EQ(sim::Editor::instance().documents().size(), 1u);
  EXPECT_TRUE(pump_until(
      [&] { return editor_window->isVisible() && editor_window->shown_documents().size() == 1; }));
}

// What psd-tools (tests/psd_layers.py, run by the system's Python) reads in `file`.
QJsonObject read_with_psd_tools(const std::filesystem::path& file) {
  QProcess python;
  python.start("/usr/bin/python3",
               {VIREOLA_PSD_LAYERS_SCRIPT, QString::fromStdString(path_text(file))});
  if (!python.waitForFinished(120000) || python.exitCode() != 0) {
    ADD_FAILURE() << "psd_layers.py failed: " << python.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

std::string json(const QJsonArray& a) {
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

const char* kind_name(const sim::Layer& l) {
  if (!l.adjustment) return "pixel";
  static constexpr const char* names[] = {"curves", "levels",        "exposure",
                                          "invert", "huesaturation", "channelmixer"};
  return names[l.adjustment->index()];
}

const char* blend_key(sim::BlendMode mode) {
  switch (mode) {
    case sim::BlendMode::Normal:
      return "norm";
    case sim::BlendMode::Divide:
      return "fdiv";
    case sim::BlendMode::Color:
      return "colr";
    case sim::BlendMode::Luminosity:
      return "lum ";
    case sim::BlendMode::Darken:
      return "dark";
    case sim::BlendMode::Screen:
      return "scrn";
  }
  return "?";
}

// How far the 8-bit mask values read back stray from the layer's mask (none: white).
int mask_error(const sim::Layer& l, const QJsonArray& values, int width, int height) {
  if (values.size() != qsizetype(width) * height) return 256;
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int want = l.mask ? (l.mask->at(x, y) + 128) / 257 : 255;
      worst = std::max(worst, std::abs(values[qsizetype(y) * width + x].toInt() - want));
    }
  }
  return worst;
}

// The 0..255 level Photoshop stores for an opacity in percent: the nearest, halves upward,
// found by search rather than by the writer's arithmetic.
int stored_opacity(double percent) {
  int best = 0;
  for (int level = 1; level <= 255; ++level) {
    if (std::abs(level * 100.0 - percent * 255.0) <= std::abs(best * 100.0 - percent * 255.0)) {
      best = level;
    }
  }
  return best;
}

TEST_F(WholeRun, TheExportedDocumentHoldsEveryLayerForAReaderNotOurs) {
  const std::pair<int, int> pinned[] = {{50, 128}, {90, 230}, {100, 255}, {0, 0}, {1, 3}};
  for (const auto& [percent, level] : pinned) {
    ASSERT_EQ(stored_opacity(percent), level) << percent << " %";
  }

  simrun::UserPlan plan = negative_and_user();
  const auto negative = *plan.input;
  {
    simrun::ScriptedUser user(std::move(plan), hands());
    ASSERT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
  }
  ASSERT_EQ(
      simrun::press_finishing_buttons({true, true, std::nullopt}, std::chrono::minutes(5)).size(),
      2u);
  const auto docs = sim::Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);
  const sim::Document doc = sim::Editor::instance().document_model(docs.front().id);
  const auto records = simrun::press_finishing_buttons({false, false, ""}, std::chrono::minutes(5));
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(sim::Editor::instance().documents().empty()) << "not exported";

  const QJsonObject psd = read_with_psd_tools(records[0].offered);
  EXPECT_EQ(psd["width"].toInt(), doc.width);
  EXPECT_EQ(psd["height"].toInt(), doc.height);
  EXPECT_EQ(psd["depth"].toInt(), 16);
  const QJsonArray layers = psd["layers"].toArray();
  ASSERT_EQ(std::size_t(layers.size()), doc.layers.size());
  std::set<std::string> kinds;
  int masks_stored = 0;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const sim::Layer& want = doc.layers[i];
    const QJsonObject got = layers[qsizetype(i)].toObject();
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got["name"].toString().toStdString(), want.name);
    EXPECT_EQ(got["kind"].toString().toStdString(), kind_name(want));
    kinds.insert(kind_name(want));
    EXPECT_EQ(got["visible"].toBool(), want.visible);
    EXPECT_EQ(got["opacity"].toInt(), stored_opacity(want.opacity)) << want.opacity << " %";
    EXPECT_EQ(got["blend_mode"].toString().toStdString(), blend_key(want.blend));
    EXPECT_FALSE(got["clipping"].toBool());
    EXPECT_EQ(got["label"].toInt(), int(want.label));
    const QJsonValue mask = got["mask"];
    ASSERT_EQ(!mask.isNull(), sim::has_layer_mask(want));
    if (!mask.isNull()) {
      EXPECT_LE(mask_error(want, mask["values"].toArray(), doc.width, doc.height), 1);
      const int fill = mask["default"].toInt();
      EXPECT_TRUE(fill == 0 || fill == 255) << fill;
    }
    if (want.mask) {
      ++masks_stored;
    } else if (!mask.isNull()) {
      EXPECT_EQ(mask["default"].toInt(), 255) << "reveals all";
      EXPECT_EQ(json(mask["bbox"].toArray()), "[0,0,0,0]");
    }
    if (const auto* curves =
            want.adjustment ? std::get_if<sim::CurvesParams>(&*want.adjustment) : nullptr) {
      const QJsonObject channels = got["curves"].toObject();
      std::size_t listed = 0;
      for (std::size_t c = 0; c < sim::CURVE_CHANNELS; ++c) {
        if (curves->channels[c].empty()) continue;
        ++listed;
        EXPECT_LE(curves->channels[c].size(), 16u) << "the program's curves, channel " << c;
        QJsonArray points;
        for (const auto& p : curves->channels[c]) {
          points.append(QJsonArray{int(std::lround(p.input)), int(std::lround(p.output))});
        }
        EXPECT_EQ(json(channels[QString::number(c)].toArray()), json(points)) << "channel " << c;
      }
      EXPECT_EQ(std::size_t(channels.size()), listed);
      EXPECT_GT(listed, 0u);
    }
  }
  EXPECT_GE(masks_stored, 2) << "the zone and the saturation mask";
  EXPECT_EQ(kinds,
            (std::set<std::string>{"pixel", "curves", "levels", "huesaturation", "channelmixer"}));
}

}  // namespace
}  // namespace vireola::testing
