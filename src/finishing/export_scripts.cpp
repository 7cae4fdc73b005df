#include "finishing/export_scripts.h"

#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::finishing {

using photoshop::js_string;

namespace {

constexpr const char* SAVE_HEAD = R"JSX((function () {
  var doc = app.activeDocument;
  var out = "";
  try { doc.colorProfileType = ColorProfile.WORKING; } catch (e) {}
  var mc = null;
  try {
    mc = app.preferences.maximizeCompatibility;
    app.preferences.maximizeCompatibility = QueryStateType.NEVER;
  } catch (e) {}
  try {
    var opts = new ActionDescriptor();
    opts.putBoolean(stringIDToTypeID("maximizeCompatibility"), false);
    var desc = new ActionDescriptor();
    desc.putObject(charIDToTypeID("As  "), charIDToTypeID("Pht3"), opts);
    desc.putPath(charIDToTypeID("In  "), new File()JSX";

constexpr const char* SAVE_TAIL = R"JSX());
    desc.putBoolean(charIDToTypeID("LwCs"), true);
    desc.putBoolean(charIDToTypeID("EmbP"), true);
    var res = executeAction(charIDToTypeID("save"), desc, DialogModes.ALL);
    out = "OK";
    try { out = "OK|" + res.getPath(charIDToTypeID("In  ")).fsName; } catch (e) {}
  } catch (e) {
    out = e.number == 8007 ? "CANCEL" : "ERR|" + e;
  } finally {
    if (mc !== null && mc !== undefined) {
      try { app.preferences.maximizeCompatibility = mc; } catch (e) {}
    }
  }
  return out;
})();)JSX";

}  // namespace

std::string export_check_color_jsx() {
  return "(function(){try{app.activeDocument.artLayers.getByName(" + js_string("COLOR") +
         ");return \"OK\";}catch(e){return \"NOT_FOUND\";}})();";
}

std::string export_doc_id_jsx() { return "app.activeDocument.id;"; }

std::string export_doc_info_jsx() {
  return "(function(){var d=app.activeDocument;var p=\"\";"
         "try{p=d.fullName.fsName;}catch(e){p=\"\";}return d.name+\"|\"+p;})();";
}

std::string export_save_as_jsx(const std::string& path) {
  return SAVE_HEAD + js_string(path) + SAVE_TAIL;
}

std::string export_close_jsx(std::int64_t doc_id) { return photoshop::close_doc_jsx(doc_id); }

}  // namespace vireola::finishing
