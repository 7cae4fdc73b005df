#pragma once
// The disk monitor of a conversion run: notes the free space of every fixed drive at the
// start, polls it every 0.5 s on a background thread, and logs the peak use at the stop.

#include <chrono>
#include <cstdint>

namespace vireola::host {

// Records the free space at start, writes "Disk free at start: ..." and starts the polling
// thread. A failure (no thread) propagates.
void _disk_mon_start();

// Ends watching and writes "Disk peak use: ..."; does nothing when not watching. Does not wait
// for the thread, which ends as soon as it sees the stop (or a newer start).
void _disk_mon_stop();

namespace detail {
// The polling thread's body for the run started as `generation`.
void _disk_monitor(std::uint64_t generation);
// Ends watching without a record and empties the maps (tests).
void reset_disk_monitor();
// Waits until at most `at_most` polling threads are left, or `limit` has passed; whether they
// were (tests).
bool wait_polling_threads(int at_most, std::chrono::milliseconds limit);
}  // namespace detail

}  // namespace vireola::host
