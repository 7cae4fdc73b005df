#pragma once
// The run worker: one background thread per conversion run.

namespace vireola {

// Command of the main button while it reads "Select file". Window thread; returns at once.
void start_processing();

}  // namespace vireola
