#pragma once
// "Local Contrast": adds the Curves layer "Local contrast %" directly above "COLOR", its curve
// built from the luminance histogram of the last run's analysis zone, measured with the
// correction layers above "COLOR" switched off.

#include <string>
#include <utility>
#include <vector>

namespace vireola::finishing {

// The command of the "Local Contrast" button (window thread; returns at once).
void run_local_contrast();

namespace detail {
// The answer of "lc_read_vis" paired with the eight layer names in order, as far as both go:
// true where the piece is "1".
std::vector<std::pair<std::string, bool>> read_lc_visibility(const std::string& answer);
}  // namespace detail

}  // namespace vireola::finishing
