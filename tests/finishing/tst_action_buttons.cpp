// The action buttons while a finishing tool works: all four blocked and the tool's button
// blinking for a layer tool, only the export button blocked and red for an export, everything
// given back however the worker ends.
#include <atomic>
#include <stdexcept>

#include "finishing/fixture.h"

namespace vireola::testing {
namespace {

using finishing::BLINK_COLOR;
using finishing::start_export;
using finishing::start_layer_tool;

const std::vector<std::string> ALL_DISABLED(4, "disabled");
const std::vector<std::string> ALL_NORMAL(4, "normal");

// A worker body that waits until the test lets it go.
struct Gate {
  std::atomic<bool> open{false};
  std::function<void()> body(std::function<void()> then = {}) {
    return [this, then] {
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (then) then();
    };
  }
};

using ActionButtons = FinishingTest;

TEST_F(ActionButtons, LayerToolBlinksEvery400MsWhileAllFourAreBlocked) {
  Gate gate;
  start_layer_tool(ActionButton::sat_mask, gate.body());
  // The command itself blocks the buttons; the first tick waits for the window's next turn.
  EXPECT_EQ(buttons.states(), ALL_DISABLED);
  EXPECT_TRUE(buttons.calls_starting("fill").empty());

  QCoreApplication::processEvents();
  EXPECT_EQ(buttons.fill(ActionButton::sat_mask), "transparent");
  EXPECT_EQ(buttons.pending(), std::vector<int>{400});
  const char* expected[] = {BLINK_COLOR, "transparent", BLINK_COLOR, "transparent"};
  for (const char* fill : expected) {
    buttons.advance(399);
    EXPECT_NE(buttons.fill(ActionButton::sat_mask), fill) << "changed before 400 ms";
    buttons.advance(1);
    EXPECT_EQ(buttons.fill(ActionButton::sat_mask), fill);
    EXPECT_EQ(buttons.pending(), std::vector<int>{400});
  }
  EXPECT_EQ(buttons.states(), ALL_DISABLED);
  EXPECT_EQ(buttons.fill(ActionButton::local_contrast), "transparent");  // only its own button

  gate.open = true;
  finish();
  EXPECT_EQ(buttons.states(), ALL_NORMAL);
  EXPECT_EQ(buttons.fill(ActionButton::sat_mask), "transparent");
  EXPECT_TRUE(buttons.pending().empty());
  EXPECT_EQ(buttons.calls_starting("state").size(), 8u);  // one call per button, twice
}

TEST_F(ActionButtons, StopWhileGreyLeavesClearAndEveryEndingGivesTheButtonsBack) {
  struct Ending {
    const char* what;
    std::function<void()> body;
  };
  const std::vector<Ending> endings = {
      {"returns", [] {}},
      {"throws", [] { throw std::runtime_error("worker failed"); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.what);
    Gate gate;
    start_layer_tool(ActionButton::local_contrast, gate.body(ending.body));
    QCoreApplication::processEvents();
    buttons.advance(400);
    ASSERT_EQ(buttons.fill(ActionButton::local_contrast), BLINK_COLOR);
    gate.open = true;
    finish();
    EXPECT_EQ(buttons.states(), ALL_NORMAL);
    EXPECT_EQ(buttons.fill(ActionButton::local_contrast), "transparent");
    EXPECT_TRUE(buttons.pending().empty());
  }
}

TEST_F(ActionButtons, WorkerThatEndsAtOnceStillGetsItsFirstTickBeforeTheStop) {
  start_layer_tool(ActionButton::sat_mask, [] {});
  finish();
  auto fills = buttons.calls_starting("fill sat_mask");
  ASSERT_EQ(fills.size(), 2u);  // the first tick, then the stop
  EXPECT_EQ(fills.back(), "fill sat_mask transparent");
  EXPECT_EQ(buttons.states(), ALL_NORMAL);
  EXPECT_TRUE(buttons.pending().empty());
}

TEST_F(ActionButtons, FailingFillEndsTheBlinkingButNotTheRestore) {
  buttons.fill_fails = true;
  Gate gate;
  start_layer_tool(ActionButton::sat_mask, gate.body());
  QCoreApplication::processEvents();
  EXPECT_TRUE(buttons.pending().empty());  // no further tick armed
  gate.open = true;
  finish();
  EXPECT_EQ(buttons.states(), ALL_NORMAL);
}

TEST_F(ActionButtons, FailingButtonIsSkippedAndTheOthersAreStillSet) {
  buttons.failing_button = ActionButton::sat_mask;
  finishing::_set_action_buttons("disabled");
  EXPECT_EQ(buttons.calls(),
            (std::vector<std::string>{"state main disabled", "state local_contrast disabled",
                                      "state export_dot disabled"}));
}

TEST_F(ActionButtons, ExportTurnsOnlyItsButtonRedUntilItsOwnEnd) {
  Gate gate;
  start_export(gate.body([] { throw std::runtime_error("export failed"); }));
  EXPECT_EQ(buttons.calls(), std::vector<std::string>{"export_dot disabled #cc3333"});
  EXPECT_EQ(buttons.states(), (std::vector<std::string>{"normal", "normal", "normal", "disabled"}));

  // A layer tool started meanwhile blocks and frees all four, the export button included,
  // which stays red until the export ends.
  start_layer_tool(ActionButton::sat_mask, [] {});
  EXPECT_TRUE(pump_until([] { return finishing::detail::running_workers() == 1; }));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(buttons.states(), ALL_NORMAL);
  EXPECT_EQ(buttons.fill(ActionButton::export_dot), "#cc3333");

  gate.open = true;
  finish();
  EXPECT_EQ(buttons.calls().back(), "export_dot normal transparent");
  EXPECT_EQ(buttons.fill(ActionButton::export_dot), "transparent");
}

TEST_F(ActionButtons, StateOtherThanNormalOrDisabledIsRefused) {
  EXPECT_THROW(shell::state_enabled("active"), std::invalid_argument);
  EXPECT_TRUE(shell::state_enabled("normal"));
  EXPECT_FALSE(shell::state_enabled("disabled"));
}

}  // namespace
}  // namespace vireola::testing
