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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <variant>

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
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const fs::path& p) { return q(path_text(p)); }

// Every application call timed, so a run tells how long it waited for the editor.
class TimedApplication : public photoshop::Application {
 public:
  TimedApplication(photoshop::ApplicationPtr inner, std::atomic<long long>& nanos)
      : inner_(std::move(inner)), nanos_(nanos) {}
  std::string version() override {
    return timed([&] { return inner_->version(); });
  }
  photoshop::ScriptValue do_javascript(const std::string& source) override {
    return timed([&] { return inner_->do_javascript(source); });
  }
  void open(const fs::path& path) override {
    timed([&] { inner_->open(path); });
  }
  void set_display_dialogs(int mode) override {
    timed([&] { inner_->set_display_dialogs(mode); });
  }

 private:
  template <class Fn>
  std::invoke_result_t<Fn> timed(Fn fn) {
    const auto start = Clock::now();
    struct Add {
      Clock::time_point start;
      std::atomic<long long>& nanos;
      ~Add() {
        nanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      }
    } add{start, nanos_};
    return fn();
  }
  photoshop::ApplicationPtr inner_;
  std::atomic<long long>& nanos_;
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

bool is_crash_message(const std::string& line) {
  for (const char* start : {"\nUnexpected error at step", "\nDisk full:", "\nNot enough memory",
                            "\nPhotoshop stopped responding"}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

QJsonValue optional_text(const std::optional<std::string>& s) {
  return s ? QJsonValue(q(*s)) : QJsonValue(QJsonValue::Null);
}

QJsonObject to_json(const RunRecord& r) {
  return {{"outcome", q(r.outcome)},
          {"stop_record", optional_text(r.stop_record)},
          {"crash_message", optional_text(r.crash_message)},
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

// The active document's visible composite as a 16-bit RGB TIFF, rendered from a copy of the
// editor's document model as the editor itself renders it.
void write_positive(const fs::path& file, const sim::DocumentInfo& info) {
  const sim::Document doc = sim::Editor::instance().document_model(info.id);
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

QJsonObject stack_json(const sim::DocumentInfo& info) {
  const sim::Document doc = sim::Editor::instance().document_model(info.id);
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

void prepend_to_path(const fs::path& dir) {
  const char* old = std::getenv("PATH");
  std::string path = path_text(dir);
  if (old && *old) path += std::string(":") + old;
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace

int run_session(const Options& o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.input, ec)) {
    std::fprintf(stderr, "vireola-simrun: INPUT %s is no file\n", path_text(o.input).c_str());
    return EXIT_BAD_ARGUMENTS;
  }
  fs::create_directories(o.out);
  const fs::path input = fs::absolute(o.input);
  const std::string input_before = read_all(input);
  const SandboxPaths sandbox = make_sandbox(o.out);

  platform::set_current(sandbox_system(sandbox));
  const fs::path exe_dir = platform::current_ptr()->executable_dir();
  // The stand-in for Adobe DNG Converter lives beside this tool.
  prepend_to_path(exe_dir);

  app_paths() = AppPaths::from(path_text(sandbox.appdata), exe_dir);
  fs::create_directories(app_paths().log_dir);
  logfile::configure(app_paths().log_file);
  host::cleanup_old_temp_files();
  reset_app_state();
  enable_ui_calls();
  try {
    host::install_workspace();
  } catch (const std::exception& e) {
    logfile::warning(std::string("install_workspace error: ") + e.what());
  }

  app::ConsoleView view(nullptr);
  SessionConsole console(&view);
  SessionShell window(o.fast, o.linear);
  set_console_sink(&console);
  shell::set_shell(&window);

  sim::Editor& editor = sim::Editor::instance();
  editor.restart();
  editor.set_settings_folder(sandbox.photoshop_settings);
  if (o.history_states) editor.set_history_states(*o.history_states);
  editor.set_convert_on_open(o.convert_on_open);
  std::atomic<long long> editor_nanos{0};
  photoshop::set_default_factory([&editor_nanos] {
    return std::make_shared<TimedApplication>(sim::make_application(), editor_nanos);
  });
  if (o.cancel_at_point) {
    conversion::detail::set_cancel_point_hook([point = *o.cancel_at_point](int p) {
      if (p == point) app_state().set_cancel_requested(true);
    });
  }
  photoshop::set_step_observer([&o, &editor](const std::string& step) {
    if (o.quit_at_step && step == *o.quit_at_step) editor.quit();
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

  std::vector<RunRecord> records;
  bool crashed = false;
  for (int i = 0; i < o.runs; ++i) {
    const std::string log_before = read_all(app_paths().log_file);
    const std::size_t lines_before = console.lines().size();
    editor_nanos = 0;
    const auto start = Clock::now();
    bool ended = false;
    {
      ScriptedUser user(plan, hands);
      ended = run_to_end(std::chrono::minutes(10));
    }
    RunRecord r;
    r.seconds_total = std::chrono::duration<double>(Clock::now() - start).count();
    r.seconds_in_editor = static_cast<double>(editor_nanos.load()) / 1e9;
    r.current_step = app_state().current_step;
    const std::string log_now = read_all(app_paths().log_file);
    // The run may have emptied the log file at its start.
    const std::string new_text = log_now.compare(0, log_before.size(), log_before) == 0
                                     ? log_now.substr(log_before.size())
                                     : log_now;
    r.stop_record = last_record(new_text, " - INFO - STOP: ");
    const auto lines = console.lines();
    for (std::size_t k = lines_before; k < lines.size(); ++k) {
      if (is_crash_message(lines[k])) r.crash_message = lines[k].substr(1);
    }
    const bool crash_report = new_text.find(" - ERROR - CRASH: ") != std::string::npos;
    const bool done =
        std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                    [](const std::string& l) { return l.rfind("\nDone in ", 0) == 0; });
    if (!ended) {
      r.outcome = "failed";
      r.crash_message = "the run did not end within 10 minutes";
    } else if (crash_report) {
      r.outcome = "failed";
    } else if (r.stop_record) {
      r.outcome = "stopped";
    } else {
      r.outcome = done ? "finished" : "failed";
    }
    crashed = crashed || r.outcome == "failed";
    records.push_back(r);
    if (!ended) break;
  }

  photoshop::set_step_observer({});
  conversion::detail::set_cancel_point_hook({});

  // The finishing tools, pressed once the runs have ended.
  const auto tools = press_finishing_buttons(
      {o.sat_mask, o.local_contrast, o.export_answer, o.replace}, std::chrono::minutes(10));
  QJsonArray finishing;
  for (const ToolRecord& t : tools) {
    QJsonArray boxes;
    for (const auto& b : t.boxes) boxes.append(q(b));
    finishing.append(QJsonObject{
        {"tool", q(t.tool)},
        {"ended", t.ended},
        {"boxes", boxes},
        {"offered", t.offered.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(t.offered))}});
    crashed = crashed || !t.ended;
  }

  // What the session leaves behind.
  write_text(o.out / "log.txt", read_all(app_paths().log_file));
  std::string console_text;
  QStringList shown = view.lines();
  if (!shown.isEmpty() && shown.back().isEmpty()) shown.removeLast();
  for (const QString& line : shown) console_text += line.toStdString() + "\n";
  write_text(o.out / "console.txt", console_text);

  const auto docs = editor.documents();
  QJsonArray open_documents;
  for (const auto& d : docs) open_documents.append(q(d.name));
  QJsonArray temp_files;
  for (const auto& f : files_under(sandbox.temporary_folders())) temp_files.append(q(f));
  QJsonObject result = to_json(records.back());
  QJsonArray runs;
  for (const auto& r : records) runs.append(to_json(r));
  result["runs"] = runs;
  result["temp_files_left"] = temp_files;
  result["open_documents"] = open_documents;
  result["input_unchanged"] = fs::exists(input) && read_all(input) == input_before;
  result["finishing"] = finishing;
  write_json(o.out / "result.json", result);

  auto active = std::find_if(docs.begin(), docs.end(), [](const auto& d) { return d.active; });
  std::error_code rm;
  fs::remove(o.out / "stack.json", rm);
  fs::remove(o.out / "positive.tif", rm);
  if (active != docs.end()) {
    write_json(o.out / "stack.json", stack_json(*active));
    write_positive(o.out / "positive.tif", *active);
  }

  photoshop::set_default_factory({});
  shell::set_shell(nullptr);
  set_console_sink(nullptr);
  shutdown_ui_calls();
  logfile::close();
  platform::set_current(nullptr);
  return crashed ? EXIT_CRASH_REPORT : EXIT_RUN_ENDED;
}

}  // namespace vireola::simrun
