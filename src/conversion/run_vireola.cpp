#include "conversion/run_vireola.h"

#include <mutex>
#include <utility>

#include "core/app_state.h"
#include "core/console.h"

namespace vireola {
namespace {

struct Body {
  std::mutex mutex;
  std::function<void()> fn;
};

Body& body() {
  static Body b;
  return b;
}

// The stages of the conversion are not part of this build yet: the run takes its first steps
// and then stops in the orderly way, so the window returns to idle and the user is told.
void built_in_run() {
  auto& state = app_state();
  state.current_step = 0;
  state.palettes_hidden = false;
  state.processing = true;

  log_warning("The conversion run is not available in this build yet.");
  log_about_link();
  state.processing = false;
}

}  // namespace

void run_vireola() {
  std::function<void()> fn;
  {
    auto& b = body();
    std::lock_guard lock(b.mutex);
    fn = b.fn;
  }
  if (fn) {
    fn();
  } else {
    built_in_run();
  }
}

namespace conversion {

void set_run_body(std::function<void()> fn) {
  auto& b = body();
  std::lock_guard lock(b.mutex);
  b.fn = std::move(fn);
}

}  // namespace conversion
}  // namespace vireola
