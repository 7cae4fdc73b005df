#pragma once
// Every script the finishing tools send, each with a builder and sample values, in the form of
// the run's registry (conversion/script_registry.h), whose test runs both lists in the
// simulated editor.

#include <vector>

#include "conversion/script_registry.h"

namespace vireola::finishing {

const std::vector<conversion::RegisteredScript>& script_registry();

}  // namespace vireola::finishing
