#include "sim/sim_application.h"

#include "sim/editor.h"

namespace vireola::sim {
namespace {

class SimApplication final : public photoshop::Application {
 public:
  SimApplication() : editor_(Editor::instance()) {}
  std::string version() override { return editor_.version(); }
  photoshop::ScriptValue do_javascript(const std::string& source) override {
    return editor_.do_javascript(source);
  }
  void open(const std::filesystem::path& path) override { editor_.open(path); }
  void set_display_dialogs(int mode) override { editor_.set_display_dialogs(mode); }

 private:
  Editor& editor_;
};

}  // namespace

photoshop::ApplicationPtr make_application() { return std::make_shared<SimApplication>(); }

}  // namespace vireola::sim
