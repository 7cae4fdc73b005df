// Every registered script runs in the simulated editor on a small document without a syntax
// error, a reference error or an uncaught exception.
#include <gtest/gtest.h>

#include <set>

#include "conversion/script_registry.h"
#include "finishing/script_registry.h"
#include "photoshop/application.h"
#include "sim/editor.h"
#include "support/image_files.h"
#include "support/negatives.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

using conversion::RegisteredScript;

// The lists of the registry; the finishing tools add theirs here.
struct Registry {
  const char* module;
  const std::vector<RegisteredScript>& (*scripts)();
};
const Registry REGISTRIES[] = {
    {"conversion", &conversion::script_registry},
    {"finishing", &finishing::script_registry},
};

// An entry of any list (the finishing tools' scripts start from the run's).
const RegisteredScript* find(const std::string& step) {
  for (const Registry& r : REGISTRIES) {
    for (const auto& s : r.scripts()) {
      if (s.step == step) return &s;
    }
  }
  return nullptr;
}

TEST(ScriptRegistry, StepNamesAreUniqueAndEachBuilderSendsItsOwn) {
  std::set<std::string> seen;
  for (const Registry& r : REGISTRIES) {
    for (const RegisteredScript& s : r.scripts()) {
      EXPECT_TRUE(seen.insert(s.step).second) << r.module << ": " << s.step << " twice";
      EXPECT_EQ(s.build({.doc_id = 1, .doc_name = "n.tif", .dir = "/tmp"}).step, s.step);
      for (const std::string& first : s.after) {
        EXPECT_NE(find(first), nullptr) << s.step << " runs after unknown " << first;
      }
    }
  }
  EXPECT_FALSE(seen.empty());
}

TEST(ScriptRegistry, EveryScriptRunsInTheSimulatedEditor) {
  ScratchDir dir("registry");
  const auto file = dir.file("small.tif");
  TiffSpec spec{.width = 12, .height = 8, .bits = 16};
  spec.icc_profile = icc_profile("sRGB IEC61966-2.1");
  write_tiff(file, spec, synthetic_negative({.width = 12, .height = 8, .border = 2}));
  sim::Editor& editor = sim::Editor::instance();
  // The export's Save dialog has no one to answer it here.
  editor.accept_save_dialogs(true);

  for (const Registry& r : REGISTRIES) {
    for (const RegisteredScript& s : r.scripts()) {
      SCOPED_TRACE(std::string(r.module) + ": " + s.step);
      editor.restart();
      conversion::ScriptSamples samples{.dir = dir.path()};
      if (s.needs_document) {
        samples.doc_id = editor.open_document(file);
        samples.doc_name = "small.tif";
      }
      auto run = [&](const std::string& what, const std::string& text) {
        try {
          (void)editor.do_javascript(text);
        } catch (const photoshop::ComError& e) {
          ADD_FAILURE() << what << " failed: " << e.description() << "\n--- script:\n" << text;
          return false;
        }
        return true;
      };
      if (!s.setup.empty() && !run("setup", s.setup)) continue;
      bool ready = true;
      for (const std::string& first : s.after) {
        ready = ready && run(first, find(first)->build(samples).text);
      }
      if (ready) run(s.step, s.build(samples).text);
    }
  }
  editor.accept_save_dialogs(false);
  editor.restart();
}

}  // namespace
}  // namespace vireola::testing
