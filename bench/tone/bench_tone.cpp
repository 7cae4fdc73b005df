// Speed and memory of the tone analyses, measured against the memory-bandwidth floor: one
// plain pass that sums every sample of the same memory-mapped file.
//
//   build/tone-rel/bin/bench_tone                       1500x1000 and 6000x4000
//   VIREOLA_BENCH_LARGE=1 build/tone-rel/bin/bench_tone  also 12000x8000 (2 x 576 MB of files)
//   ... --benchmark_repetitions=5                       the table takes the fastest repetition
//
// The files are generated into a temporary folder at start (fixed seed) and removed at the end:
// a "neutral" picture whose grey midtones give plan 1 of the neutral-midtone analysis, and a
// "cast" picture without grey midtones, which takes plan 2. Everything runs single-threaded.
// After the runs a table gives each analysis as a multiple of the floor (warm: the map's pages
// already touched; fresh map: read and analysed from a new map each time, as a whole process
// does), and the peak resident memory of one analysis next to its bound (the mapping plus two
// bands).

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tone/local_contrast.h"
#include "tone/neutral_midtones.h"
#include "tone/tiff_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace vireola::tone;

struct Size {
  std::uint32_t width, height;
};

const std::vector<Size>& sizes() {
  static const std::vector<Size> s = [] {
    std::vector<Size> v = {{1500, 1000}, {6000, 4000}};
    if (std::getenv("VIREOLA_BENCH_LARGE")) v.push_back({12000, 8000});
    return v;
  }();
  return s;
}

fs::path temp_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() /
             ("vireola_bench_tone_" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A scene of smooth tonal gradients with grain: broad histogram peaks for the local contrast,
// midtones for the neutral analysis. `cast` shifts red up and blue down by that many levels.
fs::path make_picture(const Size& s, const char* kind, int cast) {
  const fs::path path = temp_dir() / (std::string(kind) + "_" + std::to_string(s.width) + "x" +
                                      std::to_string(s.height) + ".tif");
  if (fs::exists(path)) return path;
  TIFF* t = TIFFOpen(path.string().c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  std::mt19937 rng(20251221);
  std::vector<std::uint16_t> line(std::size_t{s.width} * 3);
  std::vector<int> grain(4096);
  std::normal_distribution<double> noise(0, 900);
  for (auto& g : grain) g = static_cast<int>(noise(rng));
  for (std::uint32_t y = 0; y < s.height; ++y) {
    for (std::uint32_t x = 0; x < s.width; ++x) {
      const double u = static_cast<double>(x) / s.width, v = static_cast<double>(y) / s.height;
      const double base = 14000 + 30000 * (0.5 + 0.35 * std::sin(6.0 * u + 2.0 * v) +
                                           0.15 * std::cos(11.0 * v - 3.0 * u));
      const std::size_t k = (x * 7919u + y * 104729u) & 4095u;
      const int g = grain[k], gb = grain[(k * 31u + 17u) & 4095u];
      const double r = base + cast + g, gg = base + g / 2.0, b = base - cast + gb;
      auto level = [](double d) { return static_cast<std::uint16_t>(std::clamp(d, 0.0, 65535.0)); };
      line[3 * x] = level(r);
      line[3 * x + 1] = level(gg);
      line[3 * x + 2] = level(b);
    }
    TIFFWriteScanline(t, line.data(), y, 0);
  }
  TIFFClose(t);
  return path;
}

fs::path picture(const Size& s, bool cast) {
  return cast ? make_picture(s, "cast", 6000) : make_picture(s, "neutral", 400);
}

std::string label(const Size& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The floor: every sample read once and summed, as fast as the memory allows (vector adds into
// 32-bit lanes, flushed before they can overflow).
std::uint64_t plain_sum(const ImageView16& v) {
  const std::size_t n = v.height * v.width * v.channels;
  const std::uint16_t* p = v.data;
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 8 <= n) {
    __m128i a = zero, b = zero;
    const std::size_t end = std::min(n - (n - i) % 8, i + 8 * 32768);
    for (; i < end; i += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      a = _mm_add_epi32(a, _mm_unpacklo_epi16(x, zero));
      b = _mm_add_epi32(b, _mm_unpackhi_epi16(x, zero));
    }
    alignas(16) std::uint32_t l[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(l + 4), b);
    for (const auto x : l) sum += x;
  }
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
}

void floor_pass(benchmark::State& state, Size s) {
  const Image img = _read_tiff_16bit(picture(s, false));
  for (auto _ : state) benchmark::DoNotOptimize(plain_sum(img.view16()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * img.size_bytes()));
}

void open_map(benchmark::State& state, Size s) {
  const auto path = picture(s, false);
  for (auto _ : state) {
    Image img = _read_tiff_16bit(path);
    benchmark::DoNotOptimize(img.data());
  }
}

void nm(benchmark::State& state, Size s, bool cast) {
  const Image img = _read_tiff_16bit(picture(s, cast));
  int plan = 0;
  for (auto _ : state) {
    const auto m = snap_neutral_midtones_P2(img.view16());
    plan = m.plan;
    benchmark::DoNotOptimize(m);
  }
  state.counters["plan"] = plan;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * img.size_bytes()));
}

void lc(benchmark::State& state, Size s) {
  const Image img = _read_tiff_16bit(picture(s, false));
  std::size_t points = 0;
  for (auto _ : state) {
    const auto c = local_contrast_points(img.view16());
    points = c.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * img.size_bytes()));
}

// Reading and one analysis from a fresh map each time, as the program and vireola-tone do: the
// difference to the warm runs above is what the first touches of the map's pages cost.
void fresh(benchmark::State& state, Size s, bool local_contrast) {
  const auto path = picture(s, false);
  for (auto _ : state) {
    const Image img = _read_tiff_16bit(path);
    if (local_contrast) {
      benchmark::DoNotOptimize(local_contrast_points(img));
    } else {
      benchmark::DoNotOptimize(snap_neutral_midtones_P2(img));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.width * s.height * 6));
}

// ---- peak resident memory of one analysis, from a fresh mapping ----

#if defined(__linux__)
long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Resets the process's peak resident memory (VmHWM) to its current size.
bool reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f);
}
#endif

void peak_rss(benchmark::State& state, Size s, int which) {
#if defined(__linux__)
  const auto path = picture(s, which == 1);
  double peak_mib = 0, bound_mib = 0;
  for (auto _ : state) {
    Image img = _read_tiff_16bit(path);
    const long before = status_kib("VmRSS:");
    if (!reset_peak_rss()) state.SkipWithError("cannot reset the peak resident memory");
    if (which == 2) {
      benchmark::DoNotOptimize(local_contrast_points(img.view16()));
    } else {
      benchmark::DoNotOptimize(snap_neutral_midtones_P2(img.view16()));
    }
    const long peak = status_kib("VmHWM:");
    peak_mib = static_cast<double>(peak - before) / 1024.0;
    const double band = static_cast<double>(_band_rows(s.width) * s.width * 12);
    bound_mib = (static_cast<double>(img.size_bytes()) + 2 * band) / (1024.0 * 1024.0);
  }
  state.counters["peak_MiB"] = peak_mib;
  state.counters["bound_MiB"] = bound_mib;
#else
  (void)s;
  (void)which;
  for (auto _ : state) state.SkipWithError("peak resident memory is measured on Linux only");
#endif
}

// Console output plus, at the end, each analysis as a multiple of the floor of its size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // With --benchmark_repetitions the fastest repetition stands: on a shared machine the
        // others measure the neighbours too.
        const std::string name = r.run_name.function_name;
        const double t = r.GetAdjustedRealTime();
        const auto it = times_.find(name);
        if (it == times_.end() || t < it->second) times_[name] = t;
        if (r.counters.count("peak_MiB")) {
          rss_[name] = {r.counters.at("peak_MiB"), r.counters.at("bound_MiB")};
        }
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %14s %14s %14s %14s %14s %14s\n", "size", "floor (ms)", "NM plan 1",
                "NM plan 2", "LC", "NM fresh map", "LC fresh map");
    for (const auto& s : sizes()) {
      const std::string l = label(s);
      const auto floor = times_.find("floor/" + l);
      if (floor == times_.end()) continue;
      auto ratio = [&](const std::string& name) {
        const auto it = times_.find(name + "/" + l);
        return it == times_.end() ? 0.0 : it->second / floor->second;
      };
      std::printf("%-12s %14.2f %13.2fx %13.2fx %13.2fx %13.2fx %13.2fx\n", l.c_str(),
                  floor->second, ratio("nm_plan1"), ratio("nm_plan2"), ratio("lc"),
                  ratio("nm_fresh"), ratio("lc_fresh"));
    }
    std::printf("\n%-28s %12s %12s\n", "peak resident memory", "peak (MiB)", "bound (MiB)");
    for (const auto& [name, v] : rss_) {
      std::printf("%-28s %12.1f %12.1f\n", name.c_str(), v.first, v.second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::pair<double, double>> rss_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& s : sizes()) {
    const std::string l = label(s);
    benchmark::RegisterBenchmark(("floor/" + l).c_str(), floor_pass, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("open_map/" + l).c_str(), open_map, s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("nm_plan1/" + l).c_str(), nm, s, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nm_plan2/" + l).c_str(), nm, s, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lc/" + l).c_str(), lc, s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nm_fresh/" + l).c_str(), fresh, s, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lc_fresh/" + l).c_str(), fresh, s, true)
        ->Unit(benchmark::kMillisecond);
    for (int which : {0, 1, 2}) {
      static const char* names[] = {"rss_nm_plan1/", "rss_nm_plan2/", "rss_lc/"};
      benchmark::RegisterBenchmark((names[which] + l).c_str(), peak_rss, s, which)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(temp_dir(), ec);
  return 0;
}
