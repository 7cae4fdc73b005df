// vireola-tone: the tone analyses and curve functions from the command line, printing JSON.
//
//   vireola-tone nm FILE.tif     midtone offsets [r, g, b]
//   vireola-tone lc FILE.tif     local-contrast points [[x, y], ...]
//   vireola-tone compose         stdin {"c1": [[x, y], ...], "c2": [[x, y], ...]} -> 16 points
//   vireola-tone parse           stdin curve data string -> [composite, red, green, blue]
//
// Bad input gives one line "vireola-tone: error: ..." on standard error and exit status 1.

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "json.h"
#include "tone/tone.h"

namespace {

using namespace vireola;

constexpr const char* usage =
    "usage: vireola-tone nm FILE.tif | lc FILE.tif | compose < JSON | parse < CURVE_DATA";

std::string read_stdin() {
  std::string out;
  char buf[4096];
  while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
    out.append(buf, static_cast<std::size_t>(std::cin.gcount()));
  }
  return out;
}

int run(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument(usage);
  const std::string_view cmd = argv[1];
  const bool needs_file = cmd == "nm" || cmd == "lc";
  if ((needs_file && argc != 3) || (!needs_file && argc != 2)) throw std::invalid_argument(usage);

  if (cmd == "nm") {
    tone::Image img = tone::_read_tiff_16bit(argv[2]);
    const auto m = tone::snap_neutral_midtones_P2(img);
    std::cout << "[" << m.red << ", " << m.green << ", " << m.blue << "]\n";
  } else if (cmd == "lc") {
    tone::Image img = tone::_read_tiff_16bit(argv[2]);
    std::cout << tone_tool::to_json(tone::local_contrast_points(img)) << "\n";
  } else if (cmd == "compose") {
    const auto doc = tone_tool::parse_json(read_stdin());
    const auto* obj = std::get_if<tone_tool::JsonObject>(&doc.value);
    if (!obj) throw tone_tool::JsonError("expected an object {\"c1\": ..., \"c2\": ...}");
    for (const auto& [key, v] : *obj) {
      if (key != "c1" && key != "c2") throw tone_tool::JsonError("unknown key \"" + key + "\"");
    }
    if (!obj->count("c1") || !obj->count("c2")) {
      throw tone_tool::JsonError("both \"c1\" and \"c2\" are needed");
    }
    const auto c1 = tone_tool::to_points(obj->at("c1"), "c1");
    const auto c2 = tone_tool::to_points(obj->at("c2"), "c2");
    std::cout << tone_tool::to_json(tone::compose_curves(c1, c2)) << "\n";
  } else if (cmd == "parse") {
    std::string text = read_stdin();
    if (text.ends_with("\r\n"))
      text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
      text.pop_back();
    tone::set_warning_sink([](std::string_view m) { std::cerr << "warning: " << m << "\n"; });
    const auto set = tone::parse_curve_data(text);
    std::cout << "[" << tone_tool::to_json(set[0]) << ", " << tone_tool::to_json(set[1]) << ", "
              << tone_tool::to_json(set[2]) << ", " << tone_tool::to_json(set[3]) << "]\n";
  } else {
    throw std::invalid_argument(usage);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::string what = e.what();
    for (char& c : what) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "vireola-tone: error: " << what << "\n";
    return 1;
  }
}
