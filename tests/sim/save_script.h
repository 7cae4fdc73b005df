#pragma once
// The Photoshop-document save the export sends, as the tests of the simulated editor run it.

#include <string>

#include "photoshop/script.h"

namespace vireola::sim::testing {

using photoshop::js_string;

// The save as the export sends it (In = `file`), answering "OK|" + the saved path, "CANCEL"
// for error 8007 or "ERR|" + the error.
// `lower_case`: whether it asks for a lower-case extension ("LwCs"), as the export does.
inline std::string save_script(const std::string& file, const char* mode = "DialogModes.ALL",
                               bool embed = true, bool lower_case = true) {
  return R"js(
var opts = new ActionDescriptor();
opts.putBoolean(stringIDToTypeID("maximizeCompatibility"), false);
var d = new ActionDescriptor();
d.putObject(charIDToTypeID("As  "), charIDToTypeID("Pht3"), opts);
d.putPath(charIDToTypeID("In  "), )js" +
         js_string(file) + R"js();
)js" + std::string(lower_case ? "d.putBoolean(charIDToTypeID(\"LwCs\"), true);\n" : "") +
         R"js(d.putBoolean(charIDToTypeID("EmbP"), )js" + (embed ? "true" : "false") + R"js();
var out;
try {
  var r = executeAction(charIDToTypeID("save"), d, )js" +
         mode + R"js();
  var p = r.getPath(charIDToTypeID("In  "));
  out = "OK|" + (typeof p === "string" ? p : p.fsName);
} catch (e) {
  out = e.number == 8007 ? "CANCEL" : "ERR|" + e.number + " " + e.message;
}
out;
)js";
}

}  // namespace vireola::sim::testing
