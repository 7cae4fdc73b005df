// vireola-sample-negative: writes a 16-bit RGB colour negative of a small made-up scene and
// prints where its film base and picture corners lie, as one JSON line:
//   {"width":W,"height":H,"film_base":{"left":L,"top":T,"right":R,"bottom":B},
//    "corners":[[X,Y],[X,Y],[X,Y],[X,Y]]}
// (document pixels; the film base's right and bottom are excluded, as the marquee's are).
// Bad arguments or an unwritable file give one line "vireola-sample-negative: ..." on the
// standard error stream and exit status 2 or 1.

#include <tiffio.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/negatives.h"

namespace {

using namespace vireola::testing;

constexpr const char* USAGE =
    "usage: vireola-sample-negative OUT.tif [--size WxH] [--scan linear|gamma] [--seed N]\n"
    "                               [--base R,G,B] [--contrast R,G,B]\n"
    "  --scan      gamma (default): encoded as a scanner writes it; linear: convert it with the\n"
    "              \"Linear scan\" option\n"
    "  --base      the bare film's transmission per channel, 0..1 (default 0.92,0.62,0.42)\n"
    "  --contrast  density per tenfold exposure per channel (default 0.56,0.61,0.67)\n";

struct Options {
  std::filesystem::path out;
  SampleSpec spec;
};

long long whole(const std::string& text, const std::string& what) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0) {
    throw std::invalid_argument(what + " needs a whole number, not '" + text + "'");
  }
  return v;
}

std::array<double, 3> three(const std::string& text, const std::string& what, double lo,
                            double hi) {
  std::array<double, 3> out{};
  std::size_t start = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t end = text.find(',', start);
    if ((k < 2) == (end == std::string::npos)) {
      throw std::invalid_argument(what + " needs three numbers R,G,B");
    }
    const std::string piece = text.substr(start, end - start);
    std::size_t used = 0;
    double v = 0;
    try {
      v = std::stod(piece, &used);
    } catch (const std::exception&) {
      used = std::string::npos;
    }
    if (used != piece.size() || piece.empty() || !(v > lo && v <= hi)) {
      throw std::invalid_argument(what + " takes numbers above " + std::to_string(lo) +
                                  " and at most " + std::to_string(hi) + ", not '" + piece + "'");
    }
    out[k] = v;
    start = end + 1;
  }
  return out;
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  bool have_out = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--size") {
      const std::string v = value();
      const std::size_t x = v.find('x');
      if (x == std::string::npos) throw std::invalid_argument("--size needs WxH");
      o.spec.width = int(std::min(whole(v.substr(0, x), "--size"), 1LL << 20));
      o.spec.height = int(std::min(whole(v.substr(x + 1), "--size"), 1LL << 20));
    } else if (a == "--scan") {
      const std::string v = value();
      if (v == "linear") {
        o.spec.scan = Scan::Linear;
      } else if (v == "gamma") {
        o.spec.scan = Scan::Gamma;
      } else {
        throw std::invalid_argument("--scan is linear or gamma, not '" + v + "'");
      }
    } else if (a == "--seed") {
      o.spec.seed = std::uint64_t(whole(value(), "--seed"));
    } else if (a == "--base") {
      o.spec.film.base = three(value(), "--base", 0.0, 1.0);
    } else if (a == "--contrast") {
      o.spec.film.contrast = three(value(), "--contrast", 0.0, 3.0);
    } else if (a.rfind("--", 0) == 0) {
      throw std::invalid_argument("unknown option " + a);
    } else {
      if (have_out) throw std::invalid_argument("one OUT.tif only");
      o.out = a;
      have_out = true;
    }
  }
  if (!have_out) throw std::invalid_argument("OUT.tif is missing");
  sample_layout(o.spec);  // checks the size
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vireola-sample-negative: %s\n%s", e.what(), USAGE);
    return 2;
  }
  try {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    write_sample_negative(o.out, o.spec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vireola-sample-negative: %s\n", e.what());
    return 1;
  }
  const SampleLayout l = sample_layout(o.spec);
  std::printf(
      "{\"width\":%d,\"height\":%d,\"film_base\":{\"left\":%d,\"top\":%d,\"right\":%d,"
      "\"bottom\":%d},\"corners\":[[%d,%d],[%d,%d],[%d,%d],[%d,%d]]}\n",
      o.spec.width, o.spec.height, l.film_base.left, l.film_base.top, l.film_base.right,
      l.film_base.bottom, l.corners[0][0], l.corners[0][1], l.corners[1][0], l.corners[1][1],
      l.corners[2][0], l.corners[2][1], l.corners[3][0], l.corners[3][1]);
  return 0;
}
