/*
 * Builds the scripts the export runs in Photoshop, each as a name and its source text. The
 * checking, info and save scripts catch expected errors themselves and answer with plain text,
 * which the caller compares or splits at the bar.
 */
#include "finishing/export_scripts.h"

#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::finishing::export_scripts {

using photoshop::js_string;

namespace {

// Ends inside the call to File, where export_save_as inserts the quoted path; neither half is a
// valid script alone. mc stays null when the preference cannot be read, and the finally block then
// leaves the preference alone.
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

// The user may change name or folder in the dialog, so the path is read from the result. out is OK
// before that read, so a failing read still reports the save as done.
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

Script export_check_color() {
  return {"export_check_color", "(function(){try{app.activeDocument.artLayers.getByName(" +
                                    js_string("COLOR") +
                                    ");return \"OK\";}catch(e){return \"NOT_FOUND\";}})();"};
}

Script export_doc_id() { return {"export_doc_id", "app.activeDocument.id;"}; }

// fullName throws for a document that was never saved, which gives an answer such as Untitled-1|
// with nothing after the bar.
Script export_doc_info() {
  return {"export_doc_info",
          "(function(){var d=app.activeDocument;var p=\"\";"
          "try{p=d.fullName.fsName;}catch(e){p=\"\";}return d.name+\"|\"+p;})();"};
}

Script export_save_as(const std::string& path) {
  return {"export_save_as", SAVE_HEAD + js_string(path) + SAVE_TAIL};
}

Script export_close(std::int64_t doc_id) {
  return {"export_close", photoshop::close_doc_jsx(doc_id)};
}

}  // namespace vireola::finishing::export_scripts
