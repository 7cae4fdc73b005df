/*
 * Starts one conversion at a time on a background thread and brings the program back to idle when
 * the run ends. start_processing claims the worker flag, copies the window's options into the
 * shared state and launches the thread. There run_with_error_handling runs the conversion, turns a
 * failure into a message and a recovery in Photoshop, and then cleans up. A failure in the
 * conversion, the report or the disk monitor does not keep the later steps from running.
 */
#include "app/run_worker.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "conversion/run_vireola.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "host/disk_monitor.h"
#include "photoshop/application.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola {
namespace {

std::atomic<bool> g_worker_running{false};

bool is_disk_full(const std::exception_ptr& e) {
  if (error_text(e).find("scratch disk full") != std::string::npos) return true;
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& err) {
    return err.code() == std::errc::no_space_on_device;
  } catch (...) {
  }
  return false;
}

bool is_out_of_memory(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}

bool is_photoshop_gone(const std::exception_ptr& e) {
  auto hr = detail::_hres(e);
  return hr && (*hr == photoshop::HRESULT_RPC_S_SERVER_UNAVAILABLE ||
                *hr == photoshop::HRESULT_RPC_E_DISCONNECTED ||
                *hr == photoshop::HRESULT_RPC_S_CALL_FAILED);
}

// Recovery, first half: close the run's document. Every failure is ignored.
void close_run_document() {
  auto& state = app_state();
  try {
    auto app = photoshop::dispatch();
    // The id is cleared before each run, so one that is set dates from this run; without it no
    // script is sent.
    if (state._vireola_doc_id) {
      photoshop::run_jsx(app, photoshop::_close_vireola_doc_jsx(), "close_crash");
      logfile::info("Document closed (crash)");
    }
  } catch (...) {
  }
}

// Recovery, second half: show the palettes the run hid, with a connection of its own.
void restore_palettes() {
  auto& state = app_state();
  if (!state.palettes_hidden) return;
  try {
    auto app = photoshop::dispatch();
    photoshop::run_jsx(app, photoshop::TOGGLE_PALETTES_JSX, "restore_palettes_crash");
    // Cleared only after the script succeeded; a failure leaves the record that the palettes are
    // still hidden.
    state.palettes_hidden = false;
  } catch (...) {
    logfile::warning("Could not restore palettes: " + error_text(std::current_exception()));
  }
}

void report_and_recover(const std::exception_ptr& failure) {
  // A cancelled run can end up here as a failure too. It is not reported as a crash, but its
  // document and palettes get the same recovery.
  bool was_cancelled = app_state().is_cancel_requested();
  if (!was_cancelled) {
    logfile::error("CRASH: " + format_traceback(failure));
    log(detail::_crash_message(failure));
  }
  close_run_document();
  restore_palettes();
  if (!was_cancelled) log_about_link();
}

void delete_temp_tiff() {
  auto& state = app_state();
  if (state.temp_tiff_path && !state.temp_tiff_path->empty()) {
    const auto& path = *state.temp_tiff_path;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      // remove returns false without an error code when the file vanished after the check, and
      // that needs no warning.
      if (std::filesystem::remove(path, ec)) {
        logfile::info("Cleaned up temp file: " + path_text(path));
      } else if (ec) {
        logfile::warning("Could not clean up temp file " + path_text(path) + ": " + ec.message());
      }
    }
  }
  // Comes last because path refers into this optional.
  state.temp_tiff_path.reset();
}

void clean_up() {
  try {
    host::_disk_mon_stop();
  } catch (...) {
    logfile::warning("Disk monitor error: " + error_text(std::current_exception()));
  }
  delete_temp_tiff();
  app_state().processing = false;
  // The window may be gone by now (it closes as soon as `processing` is false); the shell then
  // is no more and nothing is touched.
  if (auto* shell = shell::current()) shell->set_main_button("Select file", start_processing);
  if (auto* shell = shell::current()) shell->set_options_enabled(true);
}

}  // namespace

namespace detail {

// Anything but "Fast" means 100, including the empty text start_processing passes when there is no
// shell.
int quality_pct_for(std::string_view selector_value) { return selector_value == "Fast" ? 25 : 100; }

std::optional<std::int32_t> _hres(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const photoshop::ComError& com) {
    return com.hresult();
  } catch (...) {
  }
  return std::nullopt;
}

std::string _crash_message(const std::exception_ptr& error) {
  const auto chain = failure_chain(error);
  auto any = [&](bool (*matches)(const std::exception_ptr&)) {
    return std::any_of(chain.begin(), chain.end(),
                       [&](const ChainStep& step) { return matches(step.error); });
  };
  // Each test searches the whole chain of causes, and their order decides between several matches:
  // a chain with both a full disk and a lost connection gets the disk message.
  if (any(is_disk_full)) {
    return "\nDisk full: free space on your system drive or set another scratch disk in "
           "Photoshop (Preferences > Scratch Disks).";
  }
  if (any(is_out_of_memory)) return "\nNot enough memory: close other applications and retry.";
  if (any(is_photoshop_gone)) return "\nPhotoshop stopped responding or was closed.";
  return "\nUnexpected error at step " + std::to_string(app_state().current_step.load()) +
         "/33 - please send the log file to " + SUPPORT_ADDRESS + "\n" +
         path_text(app_paths().log_file);
}

// Runs as the body of the worker thread, where an escaping exception would end the whole program;
// hence the outer catch.
void run_with_error_handling() {
  try {
    auto& state = app_state();
    state.set_cancel_requested(false);
    state._vireola_doc_id.reset();

    std::exception_ptr failure;
    try {
      run_vireola();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      try {
        report_and_recover(failure);
      } catch (...) {
        // The report itself failed (console or log file): the rest of it is skipped, the
        // clean-up below still runs.
      }
    }
    clean_up();
  } catch (...) {
    // An error of the clean-up's window changes ends the worker quietly.
  }
}

bool worker_running() { return g_worker_running.load(); }

}  // namespace detail

void start_processing() {
  bool idle = false;
  // Only one caller can turn the flag from false to true, so a second click during a run returns
  // here. The flag stays set through the clean-up, longer than processing does.
  if (!g_worker_running.compare_exchange_strong(idle, true)) return;

  auto& state = app_state();
  auto* shell = shell::current();
  const std::string mode = shell ? shell->quality_value() : std::string();
  state.quality_pct = detail::quality_pct_for(mode);
  logfile::info("Analysis mode: " + mode + " (" + std::to_string(state.quality_pct) + "%)");
  state.linear_scan = shell && shell->linear_value();
  logfile::info(std::string("Linear scan: ") + (state.linear_scan ? "True" : "False"));
  if (shell) shell->set_options_enabled(false);

  try {
    // Detached and without captures: nothing joins the thread, and it refers to no local variable
    // of this function.
    std::thread([] {
      detail::run_with_error_handling();
      g_worker_running = false;
    }).detach();
  } catch (...) {
    // std::thread throws when the system cannot start a thread. No worker will then clear the flag
    // or release the options, so both are undone here.
    g_worker_running = false;
    if (auto* s = shell::current()) s->set_options_enabled(true);
    throw;
  }
}

}  // namespace vireola
