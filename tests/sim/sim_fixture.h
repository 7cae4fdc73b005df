#pragma once
// The frame the script tests share: a fresh editor per test, an application object on it, a
// scratch folder, and the two ways a test runs a script (for its text, or for its error).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "photoshop/application.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"
#include "support/scratch_dir.h"

namespace vireola::sim::testing {

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Editor::instance().restart();
    app = make_application();
  }
  void TearDown() override { Editor::instance().restart(); }

  std::string run(const std::string& script) { return app->do_javascript(script).text(); }
  // The error's description; a script that runs through fails the test.
  std::string failure(const std::string& script) {
    try {
      app->do_javascript(script);
    } catch (const photoshop::ComError& e) {
      return e.description();
    }
    ADD_FAILURE() << "no failure for: " << script;
    return {};
  }

  std::filesystem::path path(const std::string& name) const { return scratch.file(name); }
  // Writes a w x h TIFF of `fill` into the scratch folder and opens it; returns its id.
  int open_test_document(const std::string& name, int w, int h, int bits, const Fill& fill) {
    const auto file = path(name);
    write_tiff(file, w, h, bits, fill);
    return Editor::instance().open_document(file);
  }

  vireola::testing::ScratchDir scratch{"sim"};
  photoshop::ApplicationPtr app;
};

}  // namespace vireola::sim::testing
