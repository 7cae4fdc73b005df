/*
 * Builds two checks and the script that turns the picture into a layer mask for "SATURATION". The
 * mask script has two halves run as one: the first hides layers, copies the merged picture and
 * restores the layers, the second pastes the clipboard into the mask and reshapes it. The second
 * half uses the variable doc declared by the first, so it cannot be sent alone. The checks belong
 * before it, because the second half selects "SATURATION" without a guard.
 */
#include "finishing/sat_mask_scripts.h"

#include "photoshop/script.h"

namespace vireola::finishing {

using photoshop::js_string;

namespace {

// Gives the hidden layers' names as a JavaScript array literal; the script walks it once to hide
// and again to restore.
std::string names_array() {
  std::string out = "[";
  for (const char* name : SAT_MASK_HIDDEN_LAYERS) {
    // A length above 1 means a name already follows the bracket, so a comma is due.
    if (out.size() > 1) out += ",";
    out += js_string(name);
  }
  return out + "]";
}

// The Action Manager steps after the copy. Every event runs without dialogs.
constexpr const char* MASK_STEPS = R"JSX(
function cid(s) { return charIDToTypeID(s); }
function maskRef() {
  var r = new ActionReference();
  r.putEnumerated(cid("Chnl"), cid("Chnl"), cid("Msk "));
  return r;
}
var sel = new ActionReference();
sel.putName(cid("Lyr "), "SATURATION");
var selDesc = new ActionDescriptor();
selDesc.putReference(cid("null"), sel);
selDesc.putBoolean(cid("MkVs"), false);
executeAction(cid("slct"), selDesc, DialogModes.NO);
var hasMask = true;
try {
  executeActionGet(maskRef());
} catch (e) {
  hasMask = false;
}
if (!hasMask) {
  var mk = new ActionDescriptor();
  mk.putClass(cid("Nw  "), cid("Chnl"));
  var at = new ActionDescriptor();
  at.putEnumerated(cid("At  "), cid("At  "), cid("Msk "));
  at.putEnumerated(cid("Usng"), cid("UsrM"), cid("RvlA"));
  mk.putObject(cid("At  "), cid("Chnl"), at);
  executeAction(cid("Mk  "), mk, DialogModes.NO);
}
var toMask = new ActionDescriptor();
toMask.putReference(cid("null"), maskRef());
toMask.putBoolean(cid("MkVs"), true);
executeAction(cid("slct"), toMask, DialogModes.NO);
executeAction(cid("past"), new ActionDescriptor(), DialogModes.NO);
function applyImage(mode, invert) {
  var src = new ActionReference();
  src.putEnumerated(cid("Chnl"), cid("Ordn"), cid("Trgt"));
  var calc = new ActionDescriptor();
  calc.putReference(cid("T   "), src);
  calc.putEnumerated(cid("Clcl"), cid("Clcn"), cid(mode));
  if (invert) calc.putBoolean(cid("Invr"), true);
  calc.putBoolean(cid("PrsT"), true);
  var d = new ActionDescriptor();
  d.putObject(cid("With"), cid("Clcl"), calc);
  executeAction(cid("AppI"), d, DialogModes.NO);
}
applyImage("Drkn", true);
applyImage("Scrn", false);
applyImage("Scrn", false);
var rgb = new ActionReference();
rgb.putEnumerated(cid("Chnl"), cid("Chnl"), cid("RGB "));
var toRgb = new ActionDescriptor();
toRgb.putReference(cid("null"), rgb);
executeAction(cid("slct"), toRgb, DialogModes.NO);
doc.selection.deselect();
"OK";
)JSX";

}  // namespace

namespace sat_mask_scripts {

// Looks at the layer's own visibility switch and changes nothing. The catch folds a missing layer
// and a missing document into one answer, so the caller gets text in each case.
Script check_color_visible() {
  return {"check_color_visible",
          "(function(){try{return app.activeDocument.artLayers.getByName(" + js_string("COLOR") +
              ").visible?\"VISIBLE\":\"HIDDEN\";}catch(e){return \"NOT_FOUND\";}})();"};
}

// The lookup itself is the test: getByName throws when there is no such layer, and the layer's
// visibility plays no part.
Script check_saturation() {
  return {"check_saturation", "(function(){try{app.activeDocument.artLayers.getByName(" +
                                  js_string("SATURATION") +
                                  ");return \"OK\";}catch(e){return \"NOT_FOUND\";}})();"};
}

// Only layers that were found enter seen, so the restore skips absent ones and gives each its
// former value. All is selected first because the merged copy takes the selected area. Afterwards
// the mask is combined with itself: Darken with the inverse keeps the smaller of v and 1-v, and
// each Screen gives 1-(1-v)^2. On a 0 to 1 scale, 0.5 stays 0.5, then becomes 0.75 and 0.94; both
// 0.2 and 0.8 become 0.2, then 0.36 and 0.59. The closing "OK" is the script's value.
Script sat_mask() {
  // The copy runs in a protected section: whatever happens to it, the layers get their
  // visibility back before the script goes on or ends with the copy's error.
  return {"sat_mask",
          "var doc = app.activeDocument;\n"
          "var names = " +
              names_array() +
              ";\n"
              "var seen = {};\n"
              "try {\n"
              "  for (var i = 0; i < names.length; i++) {\n"
              "    try {\n"
              "      var l = doc.artLayers.getByName(names[i]);\n"
              "      seen[names[i]] = l.visible;\n"
              "      l.visible = false;\n"
              "    } catch (e) {}\n"
              "  }\n"
              "  try { doc.artLayers.getByName(" +
              js_string("COLOR") +
              ").visible = true; } catch (e) {}\n"
              "  var all = new ActionReference();\n"
              "  all.putProperty(charIDToTypeID(\"Chnl\"), charIDToTypeID(\"fsel\"));\n"
              "  var selAll = new ActionDescriptor();\n"
              "  selAll.putReference(charIDToTypeID(\"null\"), all);\n"
              "  selAll.putEnumerated(charIDToTypeID(\"T   \"), charIDToTypeID(\"Ordn\"), "
              "charIDToTypeID(\"Al  \"));\n"
              "  executeAction(charIDToTypeID(\"setd\"), selAll, DialogModes.NO);\n"
              "  executeAction(charIDToTypeID(\"CpyM\"), undefined, DialogModes.NO);\n"
              "} finally {\n"
              "  for (var j = 0; j < names.length; j++) {\n"
              "    try {\n"
              "      if (seen.hasOwnProperty(names[j])) "
              "doc.artLayers.getByName(names[j]).visible = seen[names[j]];\n"
              "    } catch (e) {}\n"
              "  }\n"
              "}" +
              MASK_STEPS};
}

}  // namespace sat_mask_scripts

}  // namespace vireola::finishing
