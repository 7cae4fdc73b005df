#include "finishing/action_buttons.h"

#include <atomic>
#include <thread>
#include <utility>

#include "core/guard.h"
#include "core/ui_call.h"

namespace vireola::finishing {

using shell::ActionButton;

namespace {
std::atomic<int> g_running{0};
}  // namespace

void _set_action_buttons(const std::string& state) {
  for (ActionButton b : {ActionButton::main, ActionButton::sat_mask, ActionButton::local_contrast,
                         ActionButton::export_dot}) {
    try {
      if (auto* s = shell::current()) s->set_button_state(b, state);
    } catch (...) {
      // A button that cannot be set must not keep the others from being set.
    }
  }
}

void Blink::_blink() {
  try {
    shell::Shell* s = shell::current();
    if (!s) return;
    s->set_button_fill(button_, _blink_state ? BLINK_COLOR : "transparent");
    _blink_state = !_blink_state;
    _blink_id = s->after(BLINK_INTERVAL_MS, [self = shared_from_this()] {
      self->_blink_id.reset();  // this tick has fired; the next one stores its own id
      self->_blink();
    });
  } catch (...) {
    // A tick that fails ends the blinking; the stop still gives the buttons back.
  }
}

void Blink::_stop_blink() {
  shell::Shell* s = shell::current();
  if (_blink_id) {
    if (s) s->after_cancel(*_blink_id);
    _blink_id.reset();
  }
  try {
    if (s) s->set_button_fill(button_, "transparent");
  } catch (...) {
  }
  _set_action_buttons("normal");
}

void start_layer_tool(ActionButton button, std::function<void()> run) {
  _set_action_buttons("disabled");
  auto blink = std::make_shared<Blink>(button);
  detail::post_to_window([blink] { blink->_blink(); });
  auto stop = [blink] { detail::post_to_window([blink] { blink->_stop_blink(); }); };
  try {
    detail::start_worker(std::move(run), stop);
  } catch (...) {
    stop();  // no worker: nothing else would give the buttons back
    throw;
  }
}

void start_export(std::function<void()> run) {
  if (auto* s = shell::current()) s->configure_export_dot("disabled", EXPORT_BUSY_COLOR);
  auto restore = [] {
    detail::post_to_window([] {
      if (auto* s = shell::current()) s->configure_export_dot("normal", "transparent");
    });
  };
  try {
    detail::start_worker(std::move(run), restore);
  } catch (...) {
    restore();
    throw;
  }
}

namespace detail {

void post_to_window(std::function<void()> fn) {
  ui_detail::post([fn = std::move(fn)] { run_guarded(fn); });
}

void start_worker(std::function<void()> body, std::function<void()> final_clause) {
  ++g_running;
  try {
    std::thread([body = std::move(body), final_clause = std::move(final_clause)] {
      run_guarded(body);
      run_guarded(final_clause);
      --g_running;
    }).detach();
  } catch (...) {
    --g_running;
    throw;
  }
}

int running_workers() { return g_running.load(); }

}  // namespace detail
}  // namespace vireola::finishing
