#pragma once
// The conversion run: one negative-to-positive conversion, carried by the run worker's thread.

#include <functional>
#include <vector>

#include "conversion/run_frame.h"

namespace vireola {

// Runs one conversion. Returns when the run has finished and also when it stopped in an orderly
// way (then it has written its own console lines and cleared `processing`); every other failure
// leaves it as an exception for the run worker.
void run_vireola();

namespace conversion {

// The stages of a run, in order. Each stage not built yet is listed without a function.
const std::vector<Stage>& run_plan();

// Replaces the body of run_vireola (tests drive the run worker with their own bodies); an empty
// function restores the built-in one. Safe from any thread; a run already started keeps the
// body it began with.
void set_run_body(std::function<void()> body);

}  // namespace conversion
}  // namespace vireola
