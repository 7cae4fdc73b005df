// A stand-in for the outside converters in tests. Copies of it are made under the names the
// converter search looks for; each copy reads its orders from environment variables named
// after its own file name (upper case, other characters as "_"), for "dcraw_emu":
//   REC_DCRAW_EMU_LOG     append the arguments (argv[0] first), each ended by a NUL byte,
//                         then one line break
//   REC_DCRAW_EMU_WRITE   create these files (separated by "|") with the content "output"
//   REC_DCRAW_EMU_DIROVER replace this file by a folder that is not empty
//   REC_DCRAW_EMU_STATUS  exit with this status (0 when unset)

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::string key = fs::path(argv[0]).stem().string();
  for (char& c : key) {
    c = std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
            : '_';
  }
  auto order = [&](const char* what) -> std::string {
    const char* v = std::getenv(("REC_" + key + "_" + what).c_str());
    return v ? v : "";
  };
  if (std::string log = order("LOG"); !log.empty()) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
    out << '\n';
  }
  std::istringstream writes(order("WRITE"));
  std::string file;
  while (std::getline(writes, file, '|')) {
    if (!file.empty()) std::ofstream(file, std::ios::binary) << "output";
  }
  if (std::string over = order("DIROVER"); !over.empty()) {
    fs::remove(over);
    fs::create_directories(fs::path(over) / "inside");
  }
  std::fprintf(stdout, "recorder %s done\n", key.c_str());
  std::fprintf(stderr, "some diagnostics\n");
  const std::string status = order("STATUS");
  return status.empty() ? 0 : std::atoi(status.c_str());
}
