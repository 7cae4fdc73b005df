#include "options.h"

#include <charconv>
#include <stdexcept>

namespace vireola::simrun {
namespace {

int whole_number(const std::string& text, const std::string& what) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(what + " must be a whole number, not '" + text + "'");
  }
  return value;
}

std::vector<int> numbers(const std::string& text, char sep, std::size_t count,
                         const std::string& what) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    out.push_back(whole_number(text.substr(start, end - start), what));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.size() != count) {
    throw std::invalid_argument(what + " needs " + std::to_string(count) + " numbers");
  }
  return out;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  bool have_input = false;
  bool have_out = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--out") {
      o.out = value();
      have_out = true;
    } else if (a == "--mask") {
      const auto n = numbers(value(), ',', 4, "--mask");
      o.mask = Marquee{n[0], n[1], n[2], n[3]};
      if (n[2] <= n[0] || n[3] <= n[1]) {
        throw std::invalid_argument("--mask needs right > left and bottom > top");
      }
    } else if (a == "--skip-mask") {
      o.skip_mask = true;
    } else if (a == "--corners") {
      const std::string text = value();
      std::array<Point, 4> corners{};
      std::size_t start = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t end = text.find(';', start);
        if ((k < 3) == (end == std::string::npos)) {
          throw std::invalid_argument("--corners needs four points X,Y separated by ';'");
        }
        const auto n = numbers(text.substr(start, end - start), ',', 2, "--corners");
        corners[k] = {n[0], n[1]};
        start = end + 1;
      }
      o.corners = corners;
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--linear") {
      o.linear = true;
    } else if (a == "--history-states") {
      o.history_states = whole_number(value(), "--history-states");
    } else if (a == "--convert-on-open") {
      o.convert_on_open = true;
    } else if (a == "--cancel-at-point") {
      o.cancel_at_point = whole_number(value(), "--cancel-at-point");
      if (*o.cancel_at_point < 1 || *o.cancel_at_point > 9) {
        throw std::invalid_argument("--cancel-at-point must be 1 to 9");
      }
    } else if (a == "--fail-step") {
      o.fail_step = value();
    } else if (a == "--quit-at-step") {
      o.quit_at_step = value();
    } else if (a == "--stall-at-step") {
      o.stall_at_step = value();
    } else if (a == "--faults-in-run") {
      o.faults_in_run = whole_number(value(), "--faults-in-run");
      if (*o.faults_in_run < 1) throw std::invalid_argument("--faults-in-run must be at least 1");
    } else if (a == "--time-limit") {
      o.time_limit_seconds = whole_number(value(), "--time-limit");
      if (o.time_limit_seconds < 1) throw std::invalid_argument("--time-limit must be at least 1");
    } else if (a == "--runs") {
      o.runs = whole_number(value(), "--runs");
      if (o.runs < 1) throw std::invalid_argument("--runs must be at least 1");
    } else if (a == "--sat-mask") {
      o.sat_mask = true;
    } else if (a == "--local-contrast") {
      o.local_contrast = true;
    } else if (a == "--export") {
      // The answer is optional: the next argument, unless it is an option.
      o.export_answer = "";
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.export_answer = args[++i];
    } else if (a == "--replace") {
      o.replace = true;
    } else if (a == "--") {
      // Everything after it is the input, also a name that starts with a dash.
      if (i + 1 < args.size()) {
        if (have_input || i + 2 < args.size()) throw std::invalid_argument("one INPUT only");
        o.input = args[++i];
        have_input = true;
      }
    } else if (a.rfind("--", 0) == 0) {
      throw std::invalid_argument("unknown option " + a);
    } else {
      if (have_input) throw std::invalid_argument("one INPUT only");
      o.input = a;
      have_input = true;
    }
  }
  if (!have_input) throw std::invalid_argument("INPUT is missing");
  if (!have_out) throw std::invalid_argument("--out DIR is missing");
  if (o.faults_in_run && *o.faults_in_run > o.runs) {
    throw std::invalid_argument("--faults-in-run names a run after the last (--runs)");
  }
  if (o.mask && o.skip_mask)
    throw std::invalid_argument("--mask and --skip-mask exclude each other");
  return o;
}

}  // namespace vireola::simrun
