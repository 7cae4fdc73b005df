/*
 * Stops exceptions at the edge of a handler and prints them to stderr.
 */
#include "core/guard.h"

#include <cstdio>
#include <exception>

#include "core/errors.h"

namespace vireola {

void run_guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    try {
      std::string report =
          "Exception in window handler:\n" + format_traceback(std::current_exception()) + "\n";
      std::fputs(report.c_str(), stderr);
    } catch (...) {
      // Building the report can itself throw, for instance when memory runs out, and leaving a
      // noexcept function would terminate the program; this fixed text needs no allocation.
      std::fputs("Exception in window handler\n", stderr);
    }
  }
}

}  // namespace vireola
