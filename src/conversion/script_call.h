#pragma once
// A script of the run as one value: its step name and its text, so that the two travel
// together from the builder to run_jsx, the log records and the script registry.

#include <string>

#include "photoshop/application.h"

namespace vireola::conversion {

struct Script {
  std::string step;  // the step name error texts and log records show
  std::string text;  // built only from fixed templates and values escaped by photoshop/script.h
};

// run_jsx with the script's text and step name: Photoshop's answer unchanged, or a RunError.
photoshop::ScriptValue run_script(const photoshop::ApplicationPtr& app, const Script& script);

}  // namespace vireola::conversion
