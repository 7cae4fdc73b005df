#include "finishing/finishing.h"

#include <stdexcept>

// The tools themselves are not built yet. Their buttons only appear after a conversion run,
// so these are not reached; should one be, it fails loudly instead of pretending to work.

namespace vireola::finishing {

void run_sat_mask() { throw std::logic_error("run_sat_mask is not built yet"); }
void run_local_contrast() { throw std::logic_error("run_local_contrast is not built yet"); }
void run_export() { throw std::logic_error("run_export is not built yet"); }

}  // namespace vireola::finishing
