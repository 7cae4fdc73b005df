#pragma once
// The registry of every script the conversion run sends, each with a builder and sample
// values, so that one test can run every one of them in the simulated editor and a typo in
// any script fails the build's tests. The finishing tools keep their own list of the same
// entries (finishing/script_registry.h); the registry test runs both.
//
// Adding a script: add an entry to the list in script_registry.cpp, in the order the run sends
// it: its step name, a builder that fills in sample values, and, when the script needs the
// document to hold something first, `after` (entries run first) or `setup` (a script text of
// the test's own, run first).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/script_call.h"

namespace vireola::conversion {

// What a builder may use: the small document the script runs on.
struct ScriptSamples {
  std::int64_t doc_id = 0;      // the open document's id
  std::string doc_name{};       // its name
  std::filesystem::path dir{};  // a scratch folder for files a script saves
};

struct RegisteredScript {
  std::string step;  // the step name it is sent under (unique in the registry)
  std::function<Script(const ScriptSamples&)> build;
  std::vector<std::string> after{};  // steps of this registry run first, in order
  std::string setup{};               // a script run before those (not one of the program's)
  bool needs_document = true;        // false: it runs with no document open
};

const std::vector<RegisteredScript>& script_registry();

}  // namespace vireola::conversion
