#pragma once
// Whether an allocation of some size can be had now: the memory the system has available and
// the limits set on the process. Asking first turns a huge allocation that would fail (and
// under AddressSanitizer end the process) into an ordinary error.

#include <cstddef>

namespace vireola::sim {

bool memory_available(std::size_t bytes);

}  // namespace vireola::sim
