#include "simrun.h"

#include <tiffio.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/console_view.h"
#include "conversion/run_frame.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "finishing_tools.h"
#include "host/temp_files.h"
#include "host/workspace.h"
#include "photoshop/application.h"
#include "photoshop/bridge.h"
#include "run_driver.h"
#include "sandbox.h"
#include "scripted_user.h"
#include "sim/editor.h"
#include "sim/model/document.h"
#include "sim/render/render.h"
#include "sim/sim_application.h"

namespace vireola::simrun {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  return std::move(read).str();
}

// A digest of the file's bytes, so that the input can be compared after the runs without
// holding a copy of it through them. Empty when the file cannot be read.
std::string file_digest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<char> chunk(1 << 20);
  std::uint64_t h = 0x243F6A8885A308D3ULL, length = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(n), chunk.end(), '\0');
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, chunk.data() + i, 8);
      h = (h ^ word) * 0x100000001B3ULL;
      h ^= h >> 29;
    }
    length += n;
  }
  return std::to_string(length) + ":" + std::to_string(h);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Every application call timed, so a run tells how long it waited for the editor, and shown to
// the session's probe with the script step it belongs to.
class TimedApplication : public photoshop::Application {
 public:
  TimedApplication(photoshop::ApplicationPtr inner, std::atomic<long long>& nanos,
                   const SessionProbe& probe, const std::function<std::string()>& current_step)
      : inner_(std::move(inner)), nanos_(nanos), probe_(probe), current_step_(current_step) {}
  std::string version() override {
    return timed("version", [&] { return inner_->version(); });
  }
  photoshop::ScriptValue do_javascript(const std::string& source) override {
    return timed(current_step_(), [&] { return inner_->do_javascript(source); });
  }
  void open(const fs::path& path) override {
    timed("open", [&] { inner_->open(path); });
  }
  void set_display_dialogs(int mode) override {
    timed("display dialogs", [&] { inner_->set_display_dialogs(mode); });
  }

 private:
  template <class Fn>
  std::invoke_result_t<Fn> timed(std::string step, Fn fn) {
    struct Add {
      TimedApplication& self;
      std::string step;
      Clock::time_point start = Clock::now();
      ~Add() {
        const auto end = Clock::now();
        self.nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        if (self.probe_.editor_call) self.probe_.editor_call(step, start, end);
      }
    } add{*this, std::move(step)};
    return fn();
  }
  photoshop::ApplicationPtr inner_;
  std::atomic<long long>& nanos_;
  const SessionProbe& probe_;
  const std::function<std::string()>& current_step_;
};

// The window's options as the command line sets them; every change is simply done.
class SessionShell : public shell::Shell {
 public:
  SessionShell(bool fast, bool linear) : fast_(fast), linear_(linear) {}
  std::string quality_value() override { return fast_ ? "Fast" : "Quality"; }
  bool linear_value() override { return linear_; }
  void set_options_enabled(bool) override {}
  void set_main_button(const std::string&, std::function<void()>) override {}
  void show_sat_mask_btn() override {}
  void hide_sat_mask_btn() override {}
  void show_local_contrast_btn() override {}
  void hide_local_contrast_btn() override {}
  void show_export_btn() override {}
  void hide_export_btn() override {}

 private:
  bool fast_;
  bool linear_;
};

// The console: the program's own console view, and a note of every line written.
class SessionConsole : public ConsoleSink {
 public:
  explicit SessionConsole(app::ConsoleView* view) { sink_.attach(view); }
  void write_line(const std::string& text, bool warning) override {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
    }
    sink_.write_line(text, warning);
  }
  void write_progress(const std::string& text) override { sink_.write_progress(text); }
  void write_about_link() override { sink_.write_about_link(); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  app::ConsoleSinkImpl sink_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct RunRecord {
  std::string outcome;
  std::optional<std::string> stop_record;
  std::optional<std::string> crash_message;
  std::optional<std::string> crash_cause;  // the innermost failure of the log's CRASH record
  std::optional<std::string> user_error;   // what kept the scripted user from going on
  int current_step = 0;
  double seconds_total = 0;
  double seconds_in_editor = 0;
};

// The record line that starts with `mark` in `text`, without its time stamp and level.
std::optional<std::string> last_record(const std::string& text, const std::string& mark) {
  const std::size_t at = text.rfind(mark);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + mark.size() - std::string("STOP: ").size();
  const std::size_t end = text.find('\n', at);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "2024-01-31 12:00:00 - ", the start of every log record.
bool starts_record(const std::string& line) {
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd - ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

// What failed first in the "CRASH: " record of `text`, on one line. The record is a traceback,
// innermost failure first: "Traceback:", "  at WHERE", then "Kind: text" over as many lines as
// the text has (the editor's errors name the cause on their second line); a blank line or the
// next record ends it.
std::optional<std::string> crash_cause(const std::string& text) {
  static const std::string mark = " - ERROR - CRASH: ";
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream record(text.substr(at + mark.size()));
  std::string line, cause;
  while (std::getline(record, line)) {
    if (line == "Traceback:" || line.rfind("  at ", 0) == 0) continue;
    if (line.empty() || starts_record(line)) break;
    cause += (cause.empty() ? "" : " ") + line;
  }
  if (cause.empty()) return "(the CRASH record names no failure)";
  return cause;
}

bool is_crash_message(const std::string& line) {
  for (const char* start : {"\nUnexpected error at step", "\nDisk full:", "\nNot enough memory",
                            "\nPhotoshop stopped responding"}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Why run `n` counts as failed, one line each.
std::vector<std::string> run_reasons(int n, const RunRecord& r) {
  const std::string run = "run " + std::to_string(n);
  std::vector<std::string> out;
  if (r.user_error) out.push_back(run + ": the scripted user failed: " + *r.user_error);
  if (r.crash_message) out.push_back(run + ": " + first_line(*r.crash_message));
  if (r.crash_cause) out.push_back(run + ": " + *r.crash_cause);
  if (r.outcome == "failed" && out.empty()) {
    out.push_back(run + " ended without its \"Done in\" line and without a STOP record");
  }
  return out;
}

// What the session knows so far, shared with the watchdog: the runs that have ended, the
// reasons for a non-zero status, and what it is waiting for.
class Ledger {
 public:
  void add_run(const RunRecord& r, const std::vector<std::string>& reasons) {
    std::lock_guard lock(mutex_);
    runs_.push_back(r);
    errors_.insert(errors_.end(), reasons.begin(), reasons.end());
  }
  void add_error(std::string reason) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(reason));
  }
  // The watchdog's reason should the session be ended now: `reason`, and with `timed` the
  // time waited so far ("run 2 did not end" + " within 3 s").
  void waiting_for(std::string reason, bool timed) {
    std::lock_guard lock(mutex_);
    waiting_for_ = std::move(reason);
    timed_ = timed;
    since_ = Clock::now();
  }
  std::vector<RunRecord> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::string unfinished() {
    std::lock_guard lock(mutex_);
    if (!timed_) return waiting_for_;
    const double seconds = std::chrono::duration<double>(Clock::now() - since_).count();
    return waiting_for_ + " within " + std::to_string(std::lround(seconds)) + " s";
  }

 private:
  std::mutex mutex_;
  std::vector<RunRecord> runs_;
  std::vector<std::string> errors_;
  std::string waiting_for_ = "the session did not get to its first run";
  bool timed_ = false;
  Clock::time_point since_ = Clock::now();
};

QJsonValue optional_text(const std::optional<std::string>& s) {
  return s ? QJsonValue(q(*s)) : QJsonValue(QJsonValue::Null);
}

QJsonObject to_json(const RunRecord& r) {
  return {{"outcome", q(r.outcome)},
          {"stop_record", optional_text(r.stop_record)},
          {"crash_message", optional_text(r.crash_message)},
          {"crash_cause", optional_text(r.crash_cause)},
          {"user_error", optional_text(r.user_error)},
          {"current_step", r.current_step},
          {"seconds_total", r.seconds_total},
          {"seconds_in_editor", r.seconds_in_editor}};
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_json(const fs::path& file, const QJsonObject& object) {
  write_text(file, QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

std::vector<std::string> files_under(const std::vector<fs::path>& folders) {
  std::vector<std::string> out;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_directory(ec)) out.push_back(path_text(it->path()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The document's visible composite as a 16-bit RGB TIFF, rendered from a copy of the editor's
// document model as the editor itself renders it.
void write_positive(const fs::path& file, const sim::Document& doc) {
  const sim::FloatImage image = sim::render_composite(doc);
  TIFF* t = TIFFOpen(file.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + path_text(file));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t{16});
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t{1});
  const std::size_t row_samples = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint16_t> row(row_samples);
  for (int y = 0; y < image.height; ++y) {
    for (std::size_t k = 0; k < row_samples; ++k) {
      const float v = image.samples[static_cast<std::size_t>(y) * row_samples + k];
      row[k] = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
    }
    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
}

const char* kind_name(const sim::Layer& layer) {
  if (layer.kind == sim::LayerKind::Background) return "background";
  if (layer.kind == sim::LayerKind::Pixel || !layer.adjustment) return "pixel";
  static constexpr const char* names[] = {"curves", "levels",        "exposure",
                                          "invert", "hueSaturation", "channelMixer"};
  return names[layer.adjustment->index()];
}

const char* blend_name(sim::BlendMode mode) {
  static constexpr const char* names[] = {"normal",     "divide", "color",
                                          "luminosity", "darken", "screen"};
  return names[static_cast<std::size_t>(mode)];
}

const char* label_name(sim::LayerLabel label) {
  static constexpr const char* names[] = {"none",  "red",  "orange", "yellow",
                                          "green", "blue", "violet", "gray"};
  return names[static_cast<std::size_t>(label)];
}

constexpr const char* CHANNEL_NAMES[] = {"composite", "red", "green", "blue"};

QJsonObject settings_json(const sim::Layer& layer) {
  QJsonObject out;
  if (!layer.adjustment) return out;
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, sim::CurvesParams>) {
          for (std::size_t c = 0; c < sim::CURVE_CHANNELS; ++c) {
            if (p.channels[c].empty()) continue;
            QJsonArray points;
            for (const auto& pt : p.channels[c]) points.append(QJsonArray{pt.input, pt.output});
            out[CHANNEL_NAMES[c]] = points;
          }
        } else if constexpr (std::is_same_v<T, sim::LevelsParams>) {
          for (std::size_t c = 0; c < sim::CURVE_CHANNELS; ++c) {
            const auto& l = p.channels[c];
            if (l == sim::LevelsChannel{}) continue;
            out[CHANNEL_NAMES[c]] = QJsonObject{{"input_black", l.input_black},
                                                {"input_white", l.input_white},
                                                {"gamma", l.gamma},
                                                {"output_black", l.output_black},
                                                {"output_white", l.output_white}};
          }
        } else if constexpr (std::is_same_v<T, sim::ExposureParams>) {
          out = {{"exposure", p.exposure},
                 {"offset", p.offset},
                 {"gamma_correction", p.gamma_correction}};
        } else if constexpr (std::is_same_v<T, sim::HueSaturationParams>) {
          out = {{"hue", p.hue}, {"saturation", p.saturation}, {"lightness", p.lightness}};
        } else if constexpr (std::is_same_v<T, sim::ChannelMixerParams>) {
          auto row = [](const sim::MixerRow& r) {
            return QJsonArray{r.red, r.green, r.blue, r.constant};
          };
          out = {{"red", row(p.red)}, {"green", row(p.green)}, {"blue", row(p.blue)}};
        }
      },
      *layer.adjustment);
  return out;
}

QJsonObject stack_json(const sim::DocumentInfo& info, const sim::Document& doc) {
  QJsonArray layers;
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
    layers.append(QJsonObject{{"name", q(it->name)},
                              {"kind", kind_name(*it)},
                              {"visible", it->visible},
                              {"opacity", it->opacity},
                              {"blend_mode", blend_name(it->blend)},
                              {"label", label_name(it->label)},
                              {"has_mask", it->mask != nullptr},
                              {"settings", settings_json(*it)}});
  }
  QJsonArray channels;
  if (doc.mode == sim::ColorMode::RGB) channels = {"Red", "Green", "Blue"};
  for (const auto& a : doc.channels) channels.append(q(a.name));
  const sim::Layer* active = doc.find_layer(doc.active_layer_id);
  return {{"document", q(doc.name)},
          {"layers", layers},
          {"active_layer", active ? QJsonValue(q(active->name)) : QJsonValue(QJsonValue::Null)},
          {"channels", channels},
          {"has_selection", doc.selection != nullptr},
          {"resolution", doc.resolution},
          {"bits", doc.bits},
          {"mode", q(info.mode)},
          {"profile", info.profile.empty() ? QJsonValue(QJsonValue::Null) : q(info.profile)},
          {"width", doc.width},
          {"height", doc.height}};
}

// Ends the process once the session outlives its time limit, whatever holds the window thread
// (a modal loop of someone else's, an editor that no longer answers): `on_timeout` writes what
// is known, then the process exits. Whoever claims the results first writes them.
class Watchdog {
 public:
  Watchdog(Clock::time_point deadline, std::function<void()> on_timeout)
      : on_timeout_(std::move(on_timeout)), thread_([this, deadline] { watch(deadline); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      claimed_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // The session writes its own results: the watchdog stands down. Once the watchdog has
  // fired this never returns, as the process is ending.
  void claim() {
    {
      std::lock_guard lock(mutex_);
      claimed_ = true;
    }
    wake_.notify_all();
  }

 private:
  void watch(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, deadline, [this] { return claimed_; })) return;
    // The lock stays held: the session can no longer claim the results.
    try {
      on_timeout_();
    } catch (...) {
      std::fputs("vireola-simrun: could not write the results of the timed-out session\n", stderr);
    }
    std::fflush(nullptr);
    std::_Exit(EXIT_TIMED_OUT);
  }

  std::function<void()> on_timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool claimed_ = false;
  std::thread thread_;
};

void print_reasons(const std::vector<std::string>& reasons) {
  for (const auto& e : reasons) std::fprintf(stderr, "vireola-simrun: %s\n", e.c_str());
}

QJsonArray text_array(const std::vector<std::string>& texts) {
  QJsonArray out;
  for (const auto& t : texts) out.append(q(t));
  return out;
}

// A run that has not ended within this long is given up; a shorter --time-limit ends it first.
constexpr std::chrono::seconds RUN_WAIT{600};

void prepend_to_path(const fs::path& dir) {
  const char* old = std::getenv("PATH");
  std::string path = path_text(dir);
  if (old && *old) path += std::string(":") + old;
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace

void print_outcome(const std::string& outcome, int status, const fs::path& out,
                   const std::string& note) {
  std::printf("vireola-simrun: %s (status %d); results in %s%s\n", outcome.c_str(), status,
              path_text(out).c_str(), note.c_str());
  std::fflush(stdout);
}

int run_session(const Options& o, const SessionProbe& probe) {
  const auto deadline = Clock::now() + std::chrono::seconds(o.time_limit_seconds);
  std::error_code ec;
  if (!fs::is_regular_file(o.input, ec)) {
    std::fprintf(stderr, "vireola-simrun: INPUT %s is no file\n", path_text(o.input).c_str());
    return EXIT_BAD_ARGUMENTS;
  }
  fs::create_directories(o.out);
  const fs::path out_dir = fs::absolute(o.out);
  const fs::path input = fs::absolute(o.input);
  const std::string input_before = file_digest(input);
  auto input_unchanged = [&] { return fs::exists(input) && file_digest(input) == input_before; };
  const SandboxPaths sandbox = make_sandbox(o.out);

  platform::set_current(sandbox_system(sandbox));
  const fs::path exe_dir = platform::current_ptr()->executable_dir();
  // The stand-in for Adobe DNG Converter lives beside this tool.
  prepend_to_path(exe_dir);

  app_paths() = AppPaths::from(path_text(sandbox.appdata), exe_dir);
  fs::create_directories(app_paths().log_dir);
  logfile::configure(app_paths().log_file);

  app::ConsoleView view(nullptr);
  SessionConsole console(&view);
  SessionShell window(o.fast, o.linear);
  Ledger ledger;
  const fs::path log_file = app_paths().log_file;
  Watchdog watchdog(deadline, [&] {
    std::vector<std::string> reasons = ledger.errors();
    reasons.push_back(ledger.unfinished());
    const std::string why = "the session did not end within " +
                            std::to_string(o.time_limit_seconds) + " s; it was ended";
    reasons.push_back(why);
    print_reasons(reasons);
    write_text(o.out / "log.txt", read_all(log_file));
    std::string console_text;
    for (const auto& line : console.lines()) console_text += line + "\n";
    write_text(o.out / "console.txt", console_text);
    QJsonArray runs;
    for (const auto& r : ledger.runs()) runs.append(to_json(r));
    // What the editor would tell is not asked: it may be what stopped answering.
    write_json(o.out / "result.json", {{"outcome", "failed"},
                                       {"stop_record", QJsonValue(QJsonValue::Null)},
                                       {"crash_message", q(why)},
                                       {"timed_out", true},
                                       {"runs", runs},
                                       {"input_unchanged", input_unchanged()},
                                       {"session_errors", text_array(reasons)}});
    print_outcome("timed out", EXIT_TIMED_OUT, out_dir);
  });

  host::cleanup_old_temp_files();
  reset_app_state();
  enable_ui_calls();
  try {
    host::install_workspace();
  } catch (const std::exception& e) {
    logfile::warning(std::string("install_workspace error: ") + e.what());
  }
  set_console_sink(&console);
  shell::set_shell(&window);

  sim::Editor& editor = sim::Editor::instance();
  editor.restart();
  editor.set_settings_folder(sandbox.photoshop_settings);
  if (o.history_states) editor.set_history_states(*o.history_states);
  editor.set_convert_on_open(o.convert_on_open);
  std::atomic<long long> editor_nanos{0};
  // The step the worker is in, as the step observer last saw it.
  std::mutex step_mutex;
  std::string step_now;
  const std::function<std::string()> current_step = [&] {
    std::lock_guard lock(step_mutex);
    return step_now;
  };
  photoshop::set_default_factory([&editor_nanos, &probe, &current_step] {
    return std::make_shared<TimedApplication>(sim::make_application(), editor_nanos, probe,
                                              current_step);
  });
  if (o.cancel_at_point) {
    conversion::detail::set_cancel_point_hook([point = *o.cancel_at_point](int p) {
      if (p == point) app_state().set_cancel_requested(true);
    });
  }
  // The run in progress, counted from 1; 0 once the runs have ended.
  std::atomic<int> run_now{0};
  // The faults asked for reach every step of the session, the finishing tools' too, unless
  // they are asked for in one run only.
  photoshop::set_step_observer([&](const std::string& step) {
    {
      std::lock_guard lock(step_mutex);
      step_now = step;
    }
    if (o.faults_in_run && run_now != *o.faults_in_run) return;
    if (o.quit_at_step && step == *o.quit_at_step) editor.quit();
    if (o.stall_at_step && step == *o.stall_at_step) editor.slow_next_call(std::chrono::hours(24));
    if (o.fail_step && step == *o.fail_step) {
      editor.fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION,
                            "Error 8800: General Photoshop error occurred. (a failure the "
                            "session asked for at step " +
                                step + ")");
    }
  });

  UserPlan plan;
  plan.input = input;
  plan.skip_mask = o.skip_mask;
  plan.mask = o.mask;
  plan.corners = o.corners;
  // The user's hands work on the document in front, as in Photoshop.
  auto active_document = [&editor]() -> std::optional<int> {
    for (const auto& d : editor.documents()) {
      if (d.active) return d.id;
    }
    return std::nullopt;
  };
  EditorHands hands;
  hands.select = [&editor, active_document](const Marquee& m) {
    if (auto id = active_document()) editor.select_rectangle(*id, m.left, m.top, m.right, m.bottom);
  };
  hands.place_samplers = [&editor, active_document](const std::array<Point, 4>& corners) {
    if (auto id = active_document()) {
      for (const Point& p : corners) editor.place_color_sampler(*id, p.x, p.y);
    }
  };

  bool failed = false;
  // A worker that has not ended may be inside an editor call that never returns: the editor is
  // then not asked anything more.
  bool editor_held = false;
  if (probe.runs_starting) probe.runs_starting();
  for (int n = 1; n <= o.runs; ++n) {
    const std::string run = "run " + std::to_string(n);
    ledger.waiting_for(run + " did not end", true);
    run_now = n;
    const std::string log_before = read_all(app_paths().log_file);
    const std::size_t lines_before = console.lines().size();
    editor_nanos = 0;
    const auto start = Clock::now();
    bool ended = false;
    RunRecord r;
    {
      ScriptedUser user(plan, hands);
      ended = run_to_end(RUN_WAIT);
      r.user_error = user.failure();
    }
    r.seconds_total = std::chrono::duration<double>(Clock::now() - start).count();
    r.seconds_in_editor = static_cast<double>(editor_nanos.load()) / 1e9;
    r.current_step = app_state().current_step;
    const std::string log_now = read_all(app_paths().log_file);
    // The run may have emptied the log file at its start.
    const std::string new_text = log_now.compare(0, log_before.size(), log_before) == 0
                                     ? log_now.substr(log_before.size())
                                     : log_now;
    r.stop_record = last_record(new_text, " - INFO - STOP: ");
    r.crash_cause = crash_cause(new_text);
    const auto lines = console.lines();
    for (std::size_t k = lines_before; k < lines.size(); ++k) {
      if (is_crash_message(lines[k])) r.crash_message = lines[k].substr(1);
    }
    const bool done =
        std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                    [](const std::string& l) { return l.rfind("\nDone in ", 0) == 0; });
    std::vector<std::string> reasons;
    if (!ended) {
      r.outcome = "failed";
      const std::string why = " did not end within " + std::to_string(RUN_WAIT.count()) + " s";
      r.crash_message = "the run" + why;
      reasons.push_back(run + why);
      if (r.user_error) reasons.push_back(run + ": the scripted user failed: " + *r.user_error);
      editor_held = true;
    } else {
      if (r.crash_cause || r.user_error) {
        r.outcome = "failed";
      } else if (r.stop_record) {
        r.outcome = "stopped";
      } else {
        r.outcome = done ? "finished" : "failed";
      }
      reasons = run_reasons(n, r);
    }
    failed = failed || r.outcome == "failed";
    ledger.add_run(r, reasons);
    if (!ended || r.user_error) break;
  }
  run_now = 0;
  conversion::detail::set_cancel_point_hook({});
  if (probe.runs_ended) probe.runs_ended();

  // The finishing tools, pressed once the runs have ended.
  std::vector<ToolRecord> tools;
  if (!editor_held) {
    tools = press_finishing_buttons({o.sat_mask, o.local_contrast, o.export_answer, o.replace},
                                    deadline, [&ledger](const std::string& tool) {
                                      ledger.waiting_for("finishing tool " + tool + " did not end",
                                                         false);
                                    });
  }
  photoshop::set_step_observer({});
  QJsonArray finishing;
  for (const ToolRecord& t : tools) {
    QJsonArray boxes;
    for (const auto& b : t.boxes) boxes.append(q(b));
    finishing.append(QJsonObject{
        {"tool", q(t.tool)},
        {"ended", t.ended},
        {"boxes", boxes},
        {"offered", t.offered.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(t.offered))},
        {"error", optional_text(t.error)}});
    if (!t.ended) ledger.add_error("finishing tool " + t.tool + " did not end");
    if (t.error) ledger.add_error("answering the " + t.tool + " tool failed: " + *t.error);
    failed = failed || !t.ended || t.error;
    editor_held = editor_held || !t.ended;
  }

  // The editor's answers after the runs: the watchdog stays armed until the last has come.
  ledger.waiting_for("the editor did not answer the calls made after the runs", false);
  std::optional<std::vector<sim::DocumentInfo>> docs;
  std::optional<bool> palettes_visible;
  std::optional<sim::DocumentInfo> active;
  std::optional<sim::Document> active_model;
  if (!editor_held) {
    docs = editor.documents();
    palettes_visible = editor.palettes_visible();
    for (const auto& d : *docs) {
      if (d.active) active = d;
    }
    if (active) active_model = editor.document_model(active->id);
  }
  const bool unchanged = input_unchanged();
  if (!unchanged) {
    ledger.add_error("the input file " + path_text(input) +
                     " was changed or removed by the session");
  }
  watchdog.claim();

  // What the session leaves behind.
  write_text(o.out / "log.txt", read_all(app_paths().log_file));
  std::string console_text;
  QStringList shown = view.lines();
  if (!shown.isEmpty() && shown.back().isEmpty()) shown.removeLast();
  for (const QString& line : shown) console_text += line.toStdString() + "\n";
  write_text(o.out / "console.txt", console_text);

  const std::vector<RunRecord> records = ledger.runs();
  QJsonObject result = to_json(records.back());
  QJsonArray runs;
  for (const auto& r : records) runs.append(to_json(r));
  result["runs"] = runs;
  QJsonArray temp_files;
  for (const auto& f : files_under(sandbox.temporary_folders())) temp_files.append(q(f));
  result["temp_files_left"] = temp_files;
  // Unknown (null) when a worker still held the editor.
  if (docs) {
    QJsonArray open_documents;
    for (const auto& d : *docs) open_documents.append(q(d.name));
    result["open_documents"] = open_documents;
  } else {
    result["open_documents"] = QJsonValue(QJsonValue::Null);
  }
  result["palettes_visible"] =
      palettes_visible ? QJsonValue(*palettes_visible) : QJsonValue(QJsonValue::Null);
  result["input_unchanged"] = unchanged;
  result["finishing"] = finishing;
  result["timed_out"] = false;
  const std::vector<std::string> reasons = ledger.errors();
  print_reasons(reasons);
  result["session_errors"] = text_array(reasons);
  write_json(o.out / "result.json", result);

  std::error_code rm;
  fs::remove(o.out / "stack.json", rm);
  fs::remove(o.out / "positive.tif", rm);
  if (active_model) {
    write_json(o.out / "stack.json", stack_json(*active, *active_model));
    write_positive(o.out / "positive.tif", *active_model);
  }

  const int status = !unchanged ? EXIT_INPUT_CHANGED : failed ? EXIT_CRASH_REPORT : EXIT_RUN_ENDED;
  print_outcome(status == EXIT_INPUT_CHANGED  ? "input changed"
                : status == EXIT_CRASH_REPORT ? "failed"
                                              : records.back().outcome,
                status, out_dir);
  if (editor_held) {
    // The held worker and the editor's thread would keep the process from ending: destroying
    // the editor waits for its call.
    std::fflush(nullptr);
    std::_Exit(status);
  }

  photoshop::set_default_factory({});
  shell::set_shell(nullptr);
  set_console_sink(nullptr);
  shutdown_ui_calls();
  logfile::close();
  platform::set_current(nullptr);
  return status;
}

}  // namespace vireola::simrun
