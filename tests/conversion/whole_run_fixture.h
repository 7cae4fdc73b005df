#pragma once
// Whole conversions in the simulated editor as "Select file" starts them: a fake drive table
// for the temporary folder, a fresh editor per test, and a scripted user whose hands are the
// editor's test API.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_fixture.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "platform/system.h"
#include "scripted_user.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/image_files.h"
#include "support/negatives.h"

namespace vireola::testing {

class WholeRun : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    host::detail::reset_temp_path_state();
    drives = std::make_shared<test::FakeSystem>(dir.file("drives"));
    drives->add("C:\\", 500ULL << 30, false);
    platform::set_current(drives);
    sim::Editor& editor = sim::Editor::instance();
    editor.restart();
    editor.set_settings_folder(dir.file("photoshop settings"));
    photoshop::set_step_observer({});
    photoshop::set_factory([] { return sim::make_application(); });
  }
  void TearDown() override {
    sim::Editor::instance().restart();
    platform::set_current(nullptr);
    ConversionTest::TearDown();
  }

  // The scripted user's hands in the editor: the marquee and the samplers on the active
  // document, through the editor's test API.
  static simrun::EditorHands hands() {
    auto active = [] {
      for (const auto& d : sim::Editor::instance().documents()) {
        if (d.active) return d.id;
      }
      return 0;
    };
    return {[active](const simrun::Marquee& m) {
              sim::Editor::instance().select_rectangle(active(), m.left, m.top, m.right, m.bottom);
            },
            [active](const std::array<simrun::Point, 4>& corners) {
              for (const auto& p : corners) {
                sim::Editor::instance().place_color_sampler(active(), p.x, p.y);
              }
            }};
  }

  // A user who opens `negative`, a 120 x 80 synthetic negative with a border of 8, and answers
  // both samplings on it.
  static simrun::UserPlan user_of(const std::filesystem::path& negative) {
    simrun::UserPlan plan;
    plan.input = negative;
    plan.mask = simrun::Marquee{1, 10, 7, 70};  // bare film base in the left border
    plan.corners = std::array<simrun::Point, 4>{{{12, 12}, {108, 12}, {108, 68}, {12, 68}}};
    return plan;
  }

  // The synthetic negative, and a user who answers both samplings on it.
  simrun::UserPlan negative_and_user() {
    const auto negative = dir.file("negative.tif");
    TiffSpec spec{.width = 120, .height = 80, .bits = 16};
    spec.resolution = 240.0f;
    write_tiff(negative, spec, synthetic_negative({.width = 120, .height = 80, .border = 8}));
    return user_of(negative);
  }

  std::vector<std::string> temp_files_left() const {
    const auto temp = drives->folder("C:\\") / "Vireola_temp";
    std::vector<std::string> left;
    if (std::filesystem::exists(temp)) {
      for (const auto& e : std::filesystem::directory_iterator(temp)) {
        left.push_back(e.path().filename().string());
      }
    }
    return left;
  }

  std::shared_ptr<test::FakeSystem> drives;
};

}  // namespace vireola::testing
