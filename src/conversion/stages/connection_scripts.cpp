#include "conversion/stages/connection_scripts.h"

#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::conversion::stages::connection_scripts {
namespace {

using photoshop::js_number;
using photoshop::js_string;

// Every action of the workspace selection gets a fresh descriptor naming the workspace.
constexpr const char* SELECT_WORKSPACE_BODY = R"js(
function wsTarget(){var ref=new ActionReference();ref.putName(stringIDToTypeID("workspace"),WS);var d=new ActionDescriptor();d.putReference(charIDToTypeID("null"),ref);return d;}
var r="ok";
try{
executeAction(charIDToTypeID("slct"),wsTarget(),DialogModes.NO);
try{executeAction(charIDToTypeID("Rset"),wsTarget(),DialogModes.NO);r="ok, reset ok (Rset)";}
catch(e1){try{executeAction(stringIDToTypeID("reset"),wsTarget(),DialogModes.NO);r="ok, reset ok (reset)";}
catch(e2){r="ok, reset failed: "+e2;}}
try{var m=new ActionDescriptor();m.putInteger(stringIDToTypeID("v"),1);app.putCustomOptions(KEY,m,false);}catch(e3){}
}catch(e){r="select failed: "+e;}
r;)js";

constexpr const char* LINEAR_GAMMA_BODY = R"js(
var doc=app.activeDocument;
if(doc.bitsPerChannel==BitsPerChannelType.EIGHT)doc.bitsPerChannel=BitsPerChannelType.SIXTEEN;
var mk=new ActionDescriptor();var cls=new ActionReference();cls.putClass(charIDToTypeID("AdjL"));
mk.putReference(charIDToTypeID("null"),cls);
var exps=new ActionDescriptor();
exps.putEnumerated(stringIDToTypeID("presetKind"),stringIDToTypeID("presetKindType"),stringIDToTypeID("presetKindDefault"));
exps.putDouble(charIDToTypeID("Exps"),0.0);exps.putDouble(charIDToTypeID("Ofst"),0.0);
exps.putDouble(stringIDToTypeID("gammaCorrection"),1.0);
var adj=new ActionDescriptor();adj.putObject(charIDToTypeID("Type"),charIDToTypeID("Exps"),exps);
mk.putObject(charIDToTypeID("Usng"),charIDToTypeID("AdjL"),adj);
executeAction(charIDToTypeID("Mk  "),mk,DialogModes.NO);
var st=new ActionDescriptor();var tgt=new ActionReference();
tgt.putEnumerated(charIDToTypeID("AdjL"),charIDToTypeID("Ordn"),charIDToTypeID("Trgt"));
st.putReference(charIDToTypeID("null"),tgt);
var g=new ActionDescriptor();
g.putEnumerated(stringIDToTypeID("presetKind"),stringIDToTypeID("presetKindType"),stringIDToTypeID("presetKindCustom"));
g.putDouble(stringIDToTypeID("gammaCorrection"),GAMMA);
st.putObject(charIDToTypeID("T   "),charIDToTypeID("Exps"),g);
executeAction(charIDToTypeID("setd"),st,DialogModes.NO);
doc.flatten();)js";

}  // namespace

Script ps_version() { return {"ps_version", "app.version;"}; }

Script initial_purge() { return {"initial_purge", "app.purge(PurgeTarget.ALLCACHES);"}; }

Script check_ws_marker() {
  return {"check_ws_marker", "try{app.getCustomOptions(" + js_string(WORKSPACE_MARKER) +
                                 ");\"set\"}catch(e){\"new\"}"};
}

Script select_workspace() {
  return {"select_workspace", "var WS=" + js_string(WORKSPACE_NAME) + ";var KEY=" +
                                  js_string(WORKSPACE_MARKER) + ";" + SELECT_WORKSPACE_BODY};
}

Script doc_id() { return {"doc_id", "app.activeDocument.id;"}; }

Script doc_name() { return {"doc_name", "app.activeDocument.name;"}; }

Script set_marquee_tool_on_open() {
  return {"set_marquee_tool_on_open", "app.currentTool=" + js_string("marqueeRectTool") + ";"};
}

Script check_mode() { return {"check_mode", "String(app.activeDocument.mode);"}; }

Script check_history() { return {"check_history", "app.preferences.numberOfHistoryStates;"}; }

Script read_profile() {
  // Reading the name of an untagged document fails in Photoshop: that is the empty name.
  return {"read_profile",
          "var n=\"\";try{n=app.activeDocument.colorProfileName;}catch(e){n=\"\";}n;"};
}

Script remove_profile() {
  return {"remove_profile", "app.activeDocument.colorProfileType=ColorProfile.NONE;"};
}

Script linear_gamma() {
  return {"linear_gamma", "var GAMMA=" + js_number(LINEAR_GAMMA) + ";" + LINEAR_GAMMA_BODY};
}

Script disable_dialogs() { return {"disable_dialogs", "app.displayDialogs=DialogModes.NO;"}; }

Script close_run_document(const std::string& step) {
  return {step, photoshop::_close_vireola_doc_jsx()};
}

}  // namespace vireola::conversion::stages::connection_scripts
