#include "conversion/run_frame.h"

#include <QString>
#include <mutex>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/ui_call.h"
#include "dialogs/dialog_shell.h"
#include "photoshop/documents.h"

namespace vireola::conversion {
namespace {

struct Hook {
  std::mutex mutex;
  std::function<void(int)> fn;
};

Hook& cancel_hook() {
  static Hook h;
  return h;
}

}  // namespace

void run_stages(RunContext& ctx, const std::vector<Stage>& stages) {
  for (const Stage& stage : stages) {
    if (!stage.run) {
      log("The rest of the conversion is not built yet.");
      (void)orderly_stop("rest of the run not built yet");
      return;
    }
    if (stage.run(ctx) == StageResult::Stopped) return;
  }
}

int progress_percent(int step) { return step <= 16 ? 3 * step : 3 * step + 1; }

void report_step(int step) {
  app_state().current_step = step;
  log_progress(progress_percent(step));
}

std::string stop_record(std::string_view reason, int step) {
  return "STOP: " + std::string(reason) + " (step " + std::to_string(step) + ")";
}

StageResult orderly_stop(std::string_view reason, LinkLine link) {
  if (link == LinkLine::Write) log_about_link();
  logfile::info(stop_record(reason, app_state().current_step));
  app_state().processing = false;
  return StageResult::Stopped;
}

bool stop_at_cancel_point(int point, const std::function<void()>& before_stop) {
  std::function<void(int)> hook;
  {
    auto& h = cancel_hook();
    std::lock_guard lock(h.mutex);
    hook = h.fn;
  }
  if (hook) hook(point);
  if (!photoshop::check_cancel()) return false;
  if (before_stop) before_stop();
  // check_cancel has written the link line already.
  (void)orderly_stop("cancelled", LinkLine::Leave);
  return true;
}

void show_info_box(const std::string& title, const std::string& message) {
  _ui_call(
      [&] { dialogs::show_info(QString::fromStdString(title), QString::fromStdString(message)); });
}

namespace detail {

void set_cancel_point_hook(std::function<void(int)> hook) {
  auto& h = cancel_hook();
  std::lock_guard lock(h.mutex);
  h.fn = std::move(hook);
}

}  // namespace detail

}  // namespace vireola::conversion
