#pragma once
// The test children (the recorder, the Windows echo program) write the arguments they
// received, each ended by a NUL byte.

#include <string>
#include <vector>

namespace vireola::test {

inline std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> args;
  std::string a;
  for (char c : text) {
    if (c == '\0') {
      args.push_back(a);
      a.clear();
    } else {
      a.push_back(c);
    }
  }
  return args;
}

}  // namespace vireola::test
