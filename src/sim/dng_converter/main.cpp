// Stand-in for Adobe DNG Converter where it does not exist: the same command line
// ("-d DIR" output folder, "-u" uncompressed, "-c" compressed, then the input files) writing
// DIR/<stem>.dng, uncompressed, in a form dcraw reads. Its inputs are DNG files with a
// full-resolution raw image (a colour filter array or linear RGB).
//
// Exit status: 0 when every file was converted, 1 for a bad command line, 2 when a file could
// not be converted (nothing is written for it).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sim/dng_converter/dng.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: Adobe DNG Converter [-c|-u] [-d DIR] FILE...\n");
  return 1;
}

// Writes next to the final name first, so that a failed conversion leaves nothing behind.
bool convert(const fs::path& input, const fs::path& out_dir) {
  fs::path output = out_dir / input.stem();
  output += ".dng";
  std::error_code ec;
  if (fs::equivalent(input, output, ec)) {
    std::fprintf(stderr, "%s: output would replace the input\n", input.string().c_str());
    return false;
  }
  fs::path partial = output;
  partial += ".partial";
  try {
    vireola::sim::dng::RawImage image = vireola::sim::dng::read(input);
    vireola::sim::dng::write(partial, image);
    fs::rename(partial, output);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fs::remove(partial, ec);
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out_dir;
  bool have_dir = false;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-d") {
      if (++i >= argc) return usage();
      out_dir = argv[i];
      have_dir = true;
    } else if (a == "-u" || a == "-c" || a == "-l" || a == "-e" || a == "-p0" || a == "-p1" ||
               a == "-p2" || a == "-fl") {
      // compression and preview choices: the output is always uncompressed here
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      inputs.emplace_back(a);
    }
  }
  if (inputs.empty()) return usage();
  bool all = true;
  for (const fs::path& input : inputs) {
    const fs::path dir = have_dir ? out_dir : input.parent_path();
    if (!convert(input, dir)) all = false;
  }
  return all ? 0 : 2;
}
