#pragma once
// The end of a finished run: the elapsed time and the source size on the console, the
// finishing buttons shown, the document recorded for the finishing tools, Photoshop's previous
// tool selected again, `processing` cleared.

#include <chrono>
#include <string>

#include "conversion/run_frame.h"

namespace vireola::conversion::stages {

StageResult run_end(RunContext& ctx);

namespace detail {
// "\nDone in 83.46s - Source: 23.8MB".
std::string done_line(double seconds, double source_size_mb);
}  // namespace detail

}  // namespace vireola::conversion::stages
