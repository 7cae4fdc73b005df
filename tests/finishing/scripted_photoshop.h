#pragma once
// A Photoshop for the tools' worker logic: each script is recognised by the builder that made
// it and answered, failed or acted on by step name, as the test says.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/script_call.h"
#include "finishing/export_scripts.h"
#include "finishing/local_contrast_scripts.h"
#include "finishing/sat_mask_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "photoshop/fake_application.h"

namespace vireola::testing {

class ScriptedPhotoshop {
 public:
  // The answers by step name; a step without one answers nothing.
  std::map<std::string, photoshop::ScriptValue> answers;
  // Steps that fail as a COM call (their run error reads "Step failed: " + step).
  std::set<std::string> failing;
  // Runs before a step is answered (for instance to write the file "lc_export" saves).
  std::function<void(const std::string& step, const std::string& source)> on_step;
  // Photoshop cannot be reached at all.
  bool unavailable = false;
  // The export and the local-contrast tool look "COLOR" up with the same script: which of
  // them the test runs.
  bool exporting = false;

  // Installs this as the application factory.
  void install() {
    photoshop::set_factory([this]() -> photoshop::ApplicationPtr {
      if (unavailable)
        throw photoshop::ComError(photoshop::HRESULT_REGDB_E_CLASSNOTREG, "no class");
      return std::make_shared<photoshop::testing::FakeApplication>(
          [this](const std::string& src) { return answer(src); });
    });
  }

  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  std::vector<std::string> sources() {
    std::lock_guard lock(mutex_);
    return sources_;
  }
  // The source sent for the first script of that step, empty when none was.
  std::string source_of(const std::string& step) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i] == step) return sources_[i];
    }
    return {};
  }

  // The step a source belongs to, by the builder that makes it.
  std::string step_of(const std::string& s) const {
    using namespace finishing;
    namespace sm = sat_mask_scripts;
    namespace ex = export_scripts;
    namespace lc = local_contrast_scripts;
    if (s == ex::export_check_color().text) {
      return exporting ? "export_check_color" : "lc_check_color";
    }
    const std::vector<conversion::Script> fixed = {
        {"open_doc_ids", photoshop::OPEN_DOC_IDS_JSX},
        sm::check_color_visible(),
        sm::check_saturation(),
        sm::sat_mask(),
        ex::export_doc_id(),
        ex::export_doc_info(),
        lc::lc_read_color_vis(),
        lc::lc_read_vis(),
        lc::lc_hide_above(),
        lc::lc_deselect(),
        lc::lc_activate(),
        {"verify_Local contrast %", photoshop::verify_layer_jsx(LOCAL_CONTRAST_LAYER)},
        lc::lc_restore_color(true),
        lc::lc_restore_color(false),
    };
    for (const auto& script : fixed) {
      if (s == script.text) return script.step;
    }
    for (const char* name : lc_mask_names) {
      if (s == lc::lc_restore_vis(name, true).text || s == lc::lc_restore_vis(name, false).text) {
        return "lc_restore_vis";
      }
    }
    auto has = [&](const char* piece) { return s.find(piece) != std::string::npos; };
    if (s.rfind("app.activeDocument.selection.select(", 0) == 0) return "lc_load_zone";
    if (has("TiffSaveOptions")) return "lc_export";
    if (has("createCurvesLayer();")) return "create_local_contrast";
    if (has("DialogModes.ALL")) return "export_save_as";
    if (s.rfind("var id=", 0) == 0) return "export_close";
    return "unknown";
  }

 private:
  photoshop::ScriptValue answer(const std::string& src) {
    const std::string step = step_of(src);
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(step);
      sources_.push_back(src);
    }
    if (on_step) on_step(step, src);
    if (failing.count(step)) {
      throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "Error 8800: " + step);
    }
    auto it = answers.find(step);
    return it == answers.end() ? photoshop::ScriptValue() : it->second;
  }

  std::mutex mutex_;
  std::vector<std::string> steps_;
  std::vector<std::string> sources_;
};

}  // namespace vireola::testing
