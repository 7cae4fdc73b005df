// Whole conversions in the simulated editor, as vireola-simrun runs them (the real run worker,
// the scripted user answering the dialogs), of the sample negative (vireola-sample-negative's
// film and scene, 16-bit RGB, its film base and picture corners sampled): for each size
// the wall time of the run, the time inside the editor (and per script step), the time the
// program's dialogs took (from their making to their closing, the scripted user's answers
// included), the rest (the program's own code) and the peak resident memory of the run.
//
//   build/default/bin/bench_run                       1800x1200, 6000x4000 and 12000x8000
//   build/default/bin/bench_run --size 6000x4000 --repetitions 5 [--linear] --keep DIR
//
// Sizes run from 120x80 to 30000x30000. --linear makes the negative a linear scan and converts
// it as one (the "Linear scan" option); otherwise it is gamma-encoded. With several repetitions the
// medians follow the runs of each size (from three runs on, of all but the first, which also
// pays the process's first dialogs, script engine and fresh memory), steps of under half a
// millisecond left out.
// With --keep the negative stays as DIR/WxH.tif, the vireola-simrun arguments of the same run
// as DIR/WxH.args, and the last run's outputs (positive.tif, stack.json...) in DIR/WxH.
// The negative is generated with a fixed seed before the run; the peak memory is counted from
// the start of the run to its end (the kernel's high-water mark, reset before the run), not the
// writing of the results afterwards. Editor calls and open dialogs may overlap (the sampling
// dialogs watch the editor); "own code" is the run's time outside both.
// On standard error, BENCH_GAPS=1 lists the gaps of over 3 ms between editor calls and dialogs,
// BENCH_TIMELINE=1 every editor call and dialog in order, with its start in the run, its length
// and the process's minor page faults and CPU time since the call before: where a first run of
// a process loses time against the later ones, and what the editor waits on.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simrun.h"
#include "support/negatives.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Interval = std::pair<Clock::time_point, Clock::time_point>;

struct Size {
  int width = 0, height = 0;
};

// The kernel's peak resident set of this process, in bytes, since the last reset.
long long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The process's minor page faults so far, and its CPU time in seconds.
std::pair<long, double> process_usage() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {u.ru_minflt, seconds(u.ru_utime) + seconds(u.ru_stime)};
}

// The length of the union of `intervals`.
double covered_seconds(std::vector<Interval> intervals) {
  std::sort(intervals.begin(), intervals.end());
  double total = 0;
  Clock::time_point reach{};
  for (const auto& [a, b] : intervals) {
    const auto start = std::max(a, reach);
    if (b > start) {
      total += std::chrono::duration<double>(b - start).count();
      reach = b;
    }
  }
  return total;
}

// The time each of the program's dialogs takes, as seen by the window thread: from the first
// event its window gets (its widgets being added, as it is made) to its hiding.
class DialogWatch : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow()) return false;
    const auto now = Clock::now();
    made_.try_emplace(widget, now);
    if (event->type() == QEvent::Show) {
      opened_.try_emplace(widget, made_[widget]);
    } else if (event->type() == QEvent::Hide) {
      if (auto it = opened_.find(widget); it != opened_.end()) {
        intervals.emplace_back(it->second, now);
        opened_.erase(it);
      }
      made_.erase(widget);
    }
    return false;
  }
  void close_open(Clock::time_point now) {
    for (const auto& [w, since] : opened_) intervals.emplace_back(since, now);
    opened_.clear();
  }
  std::vector<Interval> intervals;

 private:
  std::map<QObject*, Clock::time_point> made_;
  std::map<QObject*, Clock::time_point> opened_;
};

struct Figures {
  double total = 0, editor = 0, dialogs = 0, own = 0;
  long long peak = 0;
  std::map<std::string, double> steps;
  int exit_status = 0;
  std::string outcome;  // "finished", "stopped" or "failed", as result.json tells
  int run = 0;          // 0: the first of the process for this size
};

std::string outcome_of(const fs::path& out) {
  QFile file(QString::fromStdString((out / "result.json").string()));
  if (!file.open(QIODevice::ReadOnly)) return "unknown";
  return QJsonDocument::fromJson(file.readAll()).object().value("outcome").toString().toStdString();
}

Figures run_once(const fs::path& negative, const fs::path& out,
                 const vireola::testing::SampleLayout& layout, bool linear,
                 const fs::path& keep_args) {
  vireola::simrun::Options o;
  o.input = negative;
  o.out = out;
  o.linear = linear;
  const vireola::testing::Rect& base = layout.film_base;
  o.mask = vireola::simrun::Marquee{base.left, base.top, base.right, base.bottom};
  std::array<vireola::simrun::Point, 4> corners{};
  for (std::size_t k = 0; k < 4; ++k) corners[k] = {layout.corners[k][0], layout.corners[k][1]};
  o.corners = corners;

  if (!keep_args.empty()) {
    // The same run through vireola-simrun, to compare its outputs with another build's.
    std::ofstream args(keep_args);
    args << negative.string() << " --out OUT --mask " << o.mask->left << ',' << o.mask->top << ','
         << o.mask->right << ',' << o.mask->bottom << " --corners ";
    for (std::size_t i = 0; i < 4; ++i) {
      args << (*o.corners)[i].x << ',' << (*o.corners)[i].y << (i < 3 ? ";" : "");
    }
    args << (linear ? " --linear" : "") << '\n';
  }

  std::mutex mutex;
  std::vector<Interval> editor_calls;
  std::vector<std::string> call_steps;
  // The process's minor page faults and CPU time at the end of each call: the growth from the
  // call before is roughly the call's own.
  std::vector<std::pair<long, double>> call_usage;
  std::map<std::string, double> steps;
  DialogWatch dialogs;
  qApp->installEventFilter(&dialogs);
  Clock::time_point start, end;
  long long peak = 0;
  vireola::simrun::SessionProbe probe;
  probe.editor_call = [&](const std::string& step, Clock::time_point a, Clock::time_point b) {
    std::lock_guard lock(mutex);
    editor_calls.emplace_back(a, b);
    call_steps.push_back(step);
    call_usage.push_back(process_usage());
    steps[step] += std::chrono::duration<double>(b - a).count();
  };
  probe.runs_starting = [&] {
    reset_peak_resident();
    start = Clock::now();
  };
  probe.runs_ended = [&] {
    end = Clock::now();
    peak = peak_resident_bytes();
  };
  Figures f;
  f.exit_status = vireola::simrun::run_session(o, probe);
  f.outcome = outcome_of(out);
  qApp->removeEventFilter(&dialogs);
  dialogs.close_open(end);

  std::vector<Interval> dialog_times;
  for (const auto& [a, b] : dialogs.intervals) {
    if (a < end) dialog_times.emplace_back(std::max(a, start), std::min(b, end));
  }
  f.total = std::chrono::duration<double>(end - start).count();
  f.editor = covered_seconds(editor_calls);
  f.dialogs = covered_seconds(dialog_times);
  std::vector<Interval> both = editor_calls;
  both.insert(both.end(), dialog_times.begin(), dialog_times.end());
  f.own = f.total - covered_seconds(both);
  if (std::getenv("BENCH_GAPS") || std::getenv("BENCH_TIMELINE")) {
    std::vector<std::pair<Interval, std::string>> marks;
    for (std::size_t i = 0; i < editor_calls.size(); ++i) {
      std::string name = call_steps[i];
      if (i > 0) {
        char usage[64];
        std::snprintf(usage, sizeof usage, " (%ld faults, %.0f ms CPU)",
                      call_usage[i].first - call_usage[i - 1].first,
                      (call_usage[i].second - call_usage[i - 1].second) * 1e3);
        name += usage;
      }
      marks.push_back({editor_calls[i], name});
    }
    for (const auto& d : dialog_times) marks.push_back({d, "(dialog)"});
    marks.push_back({{start, start}, "(start)"});
    marks.push_back({{end, end}, "(end)"});
    std::sort(marks.begin(), marks.end());
    Clock::time_point reach = start;
    std::string last = "(start)";
    for (const auto& [iv, name] : marks) {
      if (std::getenv("BENCH_TIMELINE"))
        std::fprintf(stderr, "  at %7.1f ms %7.1f ms %s\n",
                     std::chrono::duration<double>(iv.first - start).count() * 1e3,
                     std::chrono::duration<double>(iv.second - iv.first).count() * 1e3,
                     name.c_str());
      const double gap = std::chrono::duration<double>(iv.first - reach).count();
      if (gap > 0.003 && std::getenv("BENCH_GAPS"))
        std::fprintf(stderr, "gap %.1f ms after %s before %s\n", gap * 1e3, last.c_str(),
                     name.c_str());
      if (iv.second > reach) {
        reach = iv.second;
        last = name;
      }
    }
  }
  f.peak = peak;
  f.steps = std::move(steps);
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of each figure over the runs of one size (the machine may be shared).
void print_medians(const std::string& name, const std::vector<Figures>& all) {
  auto of = [&](auto field) {
    std::vector<double> v;
    for (const Figures& f : all) v.push_back(field(f));
    return median(v);
  };
  std::printf(
      "%s median of %zu runs: total %.3f s, editor %.3f s, dialogs %.3f s, own code "
      "%.3f s, peak memory %.0f MB\n",
      name.c_str(), all.size(), of([](const Figures& f) { return f.total; }),
      of([](const Figures& f) { return f.editor; }), of([](const Figures& f) { return f.dialogs; }),
      of([](const Figures& f) { return f.own; }),
      of([](const Figures& f) { return double(f.peak); }) / 1e6);
  std::vector<std::pair<double, std::string>> by_time;
  for (const auto& [step, seconds] : all.front().steps) {
    by_time.emplace_back(of([&step](const Figures& f) {
                           auto it = f.steps.find(step);
                           return it == f.steps.end() ? 0.0 : it->second;
                         }),
                         step);
  }
  std::sort(by_time.rbegin(), by_time.rend());
  for (const auto& [seconds, step] : by_time) {
    if (seconds >= 0.0005) std::printf("    %-34s %8.1f ms\n", step.c_str(), seconds * 1e3);
  }
  std::fflush(stdout);
}

// A size the sample negative can be made at.
bool parse_size(const std::string& text, Size& s) {
  if (std::sscanf(text.c_str(), "%dx%d", &s.width, &s.height) != 2) return false;
  try {
    vireola::testing::sample_layout({.width = s.width, .height = s.height});
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Size> sizes;
  int repetitions = 1;
  bool linear = false;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    Size s;
    if (a == "--size" && i + 1 < argc && parse_size(argv[i + 1], s)) {
      sizes.push_back(s);
      ++i;
    } else if (a == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--linear") {
      linear = true;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_run [--size WxH]... [--repetitions N] [--linear] [--keep DIR]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {{1800, 1200}, {6000, 4000}, {12000, 8000}};

  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());

  const fs::path scratch =
      fs::temp_directory_path() / ("vireola-bench-run-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  int status = 0;
  for (const Size s : sizes) {
    const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height);
    const fs::path negative = (keep.empty() ? scratch : keep) / (name + ".tif");
    if (!keep.empty()) fs::create_directories(keep);
    using vireola::testing::Scan;
    const vireola::testing::SampleSpec spec{
        .width = s.width, .height = s.height, .scan = linear ? Scan::Linear : Scan::Gamma};
    vireola::testing::write_sample_negative(negative, spec);
    const vireola::testing::SampleLayout layout = vireola::testing::sample_layout(spec);
    std::vector<Figures> all;
    for (int r = 0; r < repetitions; ++r) {
      const fs::path out = keep.empty() ? scratch / name : keep / name;
      fs::remove_all(out);
      const fs::path args = keep.empty() ? fs::path() : keep / (name + ".args");
      Figures f = run_once(negative, out, layout, linear, args);
      // The scripted user sometimes misses the file dialog, and the run stops at its first
      // step: that run is made again, at most twice.
      for (int retry = 0; retry < 2 && f.outcome == "stopped" && f.editor == 0.0; ++retry) {
        std::printf("%s run %d: stopped before the editor was called, made again\n", name.c_str(),
                    r + 1);
        fs::remove_all(out);
        f = run_once(negative, out, layout, linear, args);
      }
      const double mpix = double(s.width) * s.height / 1e6;
      std::printf(
          "%s (%.1f Mpixel) run %d: total %.3f s, editor %.3f s, dialogs %.3f s, "
          "own code %.3f s, peak memory %.0f MB%s\n",
          name.c_str(), mpix, r + 1, f.total, f.editor, f.dialogs, f.own, double(f.peak) / 1e6,
          f.outcome == "finished" ? "" : (" (" + f.outcome + ", left out)").c_str());
      std::vector<std::pair<double, std::string>> by_time;
      for (const auto& [step, seconds] : f.steps) by_time.emplace_back(seconds, step);
      std::sort(by_time.rbegin(), by_time.rend());
      for (const auto& [seconds, step] : by_time) {
        std::printf("    %-34s %8.1f ms\n", step.c_str(), seconds * 1e3);
      }
      std::fflush(stdout);
      if (f.exit_status != 0) status = 1;
      // A run the scripted user did not take to the end says nothing of the conversion.
      if (f.outcome == "finished") {
        all.push_back(f);
        all.back().run = r;
      }
    }
    // The first run of a process also pays its first use of the dialogs, the script engine
    // and fresh memory; from three runs on the medians leave it out.
    std::vector<Figures> later;
    for (const Figures& f : all) {
      if (f.run > 0) later.push_back(f);
    }
    if (repetitions >= 3 && later.size() >= 2) {
      print_medians(name + " after the first run,", later);
    } else if (all.size() >= 2) {
      print_medians(name, all);
    }
    if (keep.empty()) fs::remove(negative);
  }
  fs::remove_all(scratch);
  return status;
}
