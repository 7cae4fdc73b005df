// Stand-in for Adobe DNG Converter where it does not exist: the same command line
// ("-d DIR" output folder, "-u" uncompressed, "-c" compressed, then the input files) writing
// DIR/<stem>.dng, uncompressed, in a form dcraw reads. A DNG input with a full-resolution raw
// image (a colour filter array or linear RGB) is rewritten as it is; any other camera file
// that dcraw can read is developed by dcraw into linear camera RGB (no white balance, no
// colour conversion) and stored as a linear DNG.
//
// Exit status: 0 when every file was converted, 1 for a bad command line, 2 when a file could
// not be converted (nothing is written for it).

#include <cstdint>
#include <cstdio>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sim/dng_converter/dng.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: Adobe DNG Converter [-c|-u] [-d DIR] FILE...\n");
  return 1;
}

#ifndef _WIN32
// Runs dcraw for linear 16-bit camera RGB on its standard output (a PPM) and reads it.
vireola::sim::dng::RawImage develop_with_dcraw(const fs::path& input) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  // Absolute, so that a name beginning with "-" is not taken for an option.
  const std::string in = fs::absolute(input).string();
  const char* args[] = {"dcraw", "-c", "-4", "-o", "0",  "-g", "1", "1",
                        "-r",    "1",  "1",  "1",  "1", in.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "dcraw", &actions, nullptr, const_cast<char**>(args),
                                environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error(input.string() + ": not a DNG file, and dcraw cannot be started");
  }
  std::string ppm;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    ppm.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  // "P6" width height maxval, one blank, then big-endian 16-bit samples.
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  if (token() != "P6") throw std::runtime_error(input.string() + ": not a camera file");
  vireola::sim::dng::RawImage img;
  img.width = static_cast<std::uint32_t>(std::stoul(token()));
  img.height = static_cast<std::uint32_t>(std::stoul(token()));
  const unsigned long maxval = std::stoul(token());
  ++pos;
  img.samples = 3;
  img.white = 65535;
  const std::size_t count = std::size_t{img.width} * img.height * 3;
  if (maxval != 65535 || ppm.size() < pos + count * 2) {
    throw std::runtime_error(input.string() + ": short output of dcraw");
  }
  img.data.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto hi = static_cast<unsigned char>(ppm[pos + 2 * i]);
    const auto lo = static_cast<unsigned char>(ppm[pos + 2 * i + 1]);
    img.data[i] = static_cast<std::uint16_t>((hi << 8) | lo);
  }
  return img;
}
#endif

vireola::sim::dng::RawImage read_input(const fs::path& input) {
  try {
    return vireola::sim::dng::read(input);
  } catch (const std::exception&) {
#ifndef _WIN32
    return develop_with_dcraw(input);
#else
    throw;
#endif
  }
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
    vireola::sim::dng::RawImage image = read_input(input);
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
