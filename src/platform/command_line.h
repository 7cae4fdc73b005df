#pragma once
// Windows command-line quoting: the inverse of the rules the C runtime (and
// CommandLineToArgvW) use to split a command line, so that every argument reaches the child
// unchanged as one argument. Kept platform-neutral so it can be tested everywhere.

#include <string>
#include <vector>

namespace vireola::platform {

// One argument, quoted when it is empty or holds a blank, a tab, a line break or a quote:
// backslashes that precede a quote (or the closing quote) are doubled, quotes are escaped.
template <class S>
S quote_windows_arg(const S& a) {
  using C = typename S::value_type;
  const C bs = C('\\');
  const C q = C('"');
  bool needs = a.empty();
  for (C c : a) {
    if (c == C(' ') || c == C('\t') || c == C('\n') || c == C('\v') || c == q) needs = true;
  }
  if (!needs) return a;
  S out;
  out.push_back(q);
  std::size_t backslashes = 0;
  for (C c : a) {
    if (c == bs) {
      ++backslashes;
      continue;
    }
    if (c == q) {
      out.append(backslashes * 2 + 1, bs);
    } else {
      out.append(backslashes, bs);
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, bs);
  out.push_back(q);
  return out;
}

// The whole command line: the quoted arguments joined by single blanks.
template <class S>
S windows_command_line(const std::vector<S>& argv) {
  S line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) line.push_back(typename S::value_type(' '));
    line += quote_windows_arg(argv[i]);
  }
  return line;
}

}  // namespace vireola::platform
