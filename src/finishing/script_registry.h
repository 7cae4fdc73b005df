#pragma once
// The finishing tools' part of the script registry (conversion/script_registry.h): every script
// the three tools send, with sample values, run by the same test. The Save dialog of the export
// waits for a person and is left out here; the export's own tests answer it.

#include <vector>

#include "conversion/script_registry.h"

namespace vireola::finishing {

const std::vector<conversion::RegisteredScript>& script_registry();

}  // namespace vireola::finishing
