#include "conversion/script_call.h"

#include "photoshop/bridge.h"

namespace vireola::conversion {

photoshop::ScriptValue run_script(const photoshop::ApplicationPtr& app, const Script& script) {
  return photoshop::run_jsx(app, script.text, script.step);
}

}  // namespace vireola::conversion
