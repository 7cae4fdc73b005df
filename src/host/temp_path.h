#pragma once
// Where temporary files go: "Vireola_temp" at the root of the local fixed drive that suits the
// current document best (an SSD with room for 13 times its 16-bit size, else the drive with
// the most free space), with fixed fall-backs when no drive can be used.

#include <filesystem>
#include <string>
#include <vector>

namespace vireola::host {

// The roots of the local fixed drives, in the system's drive order; empty when there is none
// or the system cannot be asked. Asks anew at every call.
std::vector<std::string> _fixed_drives();

// True only when the system positively reports that the volume has no seek penalty. Never
// fails; the first answer per root is kept for the life of the process.
bool _drive_is_ssd(const std::string& d);

// The full path under which a temporary file named `filename` is written; its folder exists
// (except for the system's temporary folder, the last fall-back, which gives a path even when
// the system cannot name its folder). The file itself is not touched. A failure to create the
// shared fall-back folder (C:\Temp) reaches the caller.
std::filesystem::path get_safe_temp_path(const std::string& filename);

namespace detail {
// How a log record names a drive: "C:" for a drive letter root, the mount point otherwise.
std::string drive_label(const std::string& root);
// Forgets the SSD answers and the last chosen drive (tests).
void reset_temp_path_state();
}  // namespace detail

}  // namespace vireola::host
