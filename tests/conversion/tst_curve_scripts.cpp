// The curve script formats: the point array text, and the read-back script and the Curves
// prelude run in a script engine against a small recording stand-in of the Action Manager.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>
#include <string>

#include "conversion/curve_scripts.h"
#include "photoshop/script.h"

namespace vireola::conversion {
namespace {

TEST(FmtPts, PointArrayText) {
  const struct {
    tone::CurvePoints pts;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{{0, 0}, {255, 255}}, "[0,0],[255,255]"},
      {{{0, 0}, {17, 20}, {255, 255}}, "[0,0],[17,20],[255,255]"},
      {{{128, 64}}, "[128,64]"},
      {{{-3, 260}, {0, -1}}, "[-3,260],[0,-1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_pts(c.pts), c.text);
}

// IDs are kept as readable text ("c:Mk  ", "s:curves"); descriptors, references and lists
// record what is put in them, in order, and print themselves; executeAction logs each event.
constexpr const char* ACTION_MANAGER = R"JS(
var DialogModes = {NO: "NO", ALL: "ALL"};
var events = [];
function charIDToTypeID(c) {
    if (typeof c !== "string" || c.length !== 4) throw new Error("bad char ID '" + c + "'");
    return "c:" + c;
}
function stringIDToTypeID(s) { return "s:" + s; }
var stringIds = {"c:Rd  ": "red", "c:Grn ": "grain", "c:Bl  ": "blue", "c:Cmps": "composite"};
function typeIDToStringID(id) {
    if (id.indexOf("s:") === 0) return id.substring(2);
    return stringIds[id];
}
function show(id) { return id.substring(2); }
function ActionReference() { this.parts = []; }
ActionReference.prototype.putClass = function (c) { this.parts.push("class " + show(c)); };
ActionReference.prototype.putEnumerated = function (c, t, v) {
    this.value = v;
    this.parts.push("enum " + show(c) + " " + show(t) + "/" + show(v));
};
ActionReference.prototype.getEnumeratedValue = function () { return this.value; };
ActionReference.prototype.toString = function () { return "ref[" + this.parts.join(", ") + "]"; };
function ActionList() { this.items = []; this.count = 0; }
ActionList.prototype.putObject = function (c, d) {
    this.items.push({cls: c, desc: d});
    this.count = this.items.length;
};
ActionList.prototype.getObjectValue = function (i) { return this.items[i].desc; };
ActionList.prototype.toString = function () {
    return "[" + this.items.map(function (o) { return show(o.cls) + o.desc; }).join(", ") + "]";
};
function ActionDescriptor() { this.keys = []; this.values = {}; }
ActionDescriptor.prototype.put = function (k, text, value) {
    if (this.values[k] === undefined) this.keys.push(k);
    this.values[k] = {text: text, value: value};
};
ActionDescriptor.prototype.putReference = function (k, r) { this.put(k, String(r), r); };
ActionDescriptor.prototype.putEnumerated = function (k, t, v) {
    this.put(k, show(t) + "/" + show(v), v);
};
ActionDescriptor.prototype.putObject = function (k, c, d) { this.put(k, show(c) + d, d); };
ActionDescriptor.prototype.putList = function (k, l) { this.put(k, String(l), l); };
ActionDescriptor.prototype.putDouble = function (k, x) {
    if (typeof x !== "number") throw new Error("not a number: " + x);
    this.put(k, String(x), x);
};
ActionDescriptor.prototype.get = function (k) {
    if (this.values[k] === undefined) throw new Error("no key " + k);
    return this.values[k].value;
};
ActionDescriptor.prototype.getList = ActionDescriptor.prototype.get;
ActionDescriptor.prototype.getReference = ActionDescriptor.prototype.get;
ActionDescriptor.prototype.getDouble = ActionDescriptor.prototype.get;
ActionDescriptor.prototype.toString = function () {
    var self = this;
    return "{" + this.keys.map(function (k) { return show(k) + ": " + self.values[k].text; })
        .join(", ") + "}";
};
function executeAction(e, d, mode) { events.push(show(e) + " " + d + " " + mode); }
)JS";

class ScriptEngine {
 public:
  ScriptEngine() { run(ACTION_MANAGER); }
  static void ensure_application() {
    static int argc = 1;
    static char name[] = "conversion_curve_script_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
  QJSValue run(std::string_view script) {
    QJSValue v =
        engine_.evaluate(QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())));
    EXPECT_FALSE(v.isError()) << v.toString().toStdString() << " at line "
                              << v.property("lineNumber").toInt();
    return v;
  }
  std::string text(std::string_view script) { return run(script).toString().toStdString(); }

 private:
  bool ready_ = (ensure_application(), true);
  QJSEngine engine_;
};

TEST(CurvesLayerPrelude, MakesACurvesLayerAndSetsItsChannels) {
  ScriptEngine js;
  js.run(CURVES_LAYER_PRELUDE);
  const tone::CurvePoints red = {{0, 0}, {131, 127}, {255, 255}};
  js.run(
      "createCurvesLayer();\n"
      "applyCurves([createChannelAdj(stringIDToTypeID(\"composite\"), [" +
      fmt_pts({{0, 0}, {255, 255}}) + "]), createChannelAdj(charIDToTypeID(\"Rd  \"), [" +
      fmt_pts(red) + "])]);");
  EXPECT_EQ(js.text("events.length"), "2");
  EXPECT_EQ(js.text("events[0]"),
            "Mk   {null: ref[class AdjL], Usng: adjustmentLayer{Type: curves{presetKind: "
            "presetKindType/presetKindDefault}}} NO");
  EXPECT_EQ(js.text("events[1]"),
            "setd {null: ref[enum adjustmentLayer Ordn/Trgt], T   : curves{presetKind: "
            "presetKindType/presetKindCustom, adjustment: ["
            "curvesAdjustment{Chnl: ref[enum Chnl Chnl/composite], "
            "Crv : [Pnt {Hrzn: 0, Vrtc: 0}, Pnt {Hrzn: 255, Vrtc: 255}]}, "
            "curvesAdjustment{Chnl: ref[enum Chnl Chnl/Rd  ], "
            "Crv : [Pnt {Hrzn: 0, Vrtc: 0}, Pnt {Hrzn: 131, Vrtc: 127}, "
            "Pnt {Hrzn: 255, Vrtc: 255}]}]}} NO");
}

// A Curves layer as Photoshop describes it: each channel a (channel ID, [[x, y], ...]) pair.
constexpr const char* LAYER = R"JS(
function curvesLayer(name, channels) {
    var list = new ActionList();
    for (var i = 0; i < channels.length; i++) {
        var adj = new ActionDescriptor();
        var ref = new ActionReference();
        ref.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), channels[i][0]);
        adj.putReference(charIDToTypeID("Chnl"), ref);
        var points = new ActionList();
        for (var j = 0; j < channels[i][1].length; j++) {
            var p = new ActionDescriptor();
            p.putDouble(charIDToTypeID("Hrzn"), channels[i][1][j][0]);
            p.putDouble(charIDToTypeID("Vrtc"), channels[i][1][j][1]);
            points.putObject(charIDToTypeID("Pnt "), p);
        }
        adj.putList(stringIDToTypeID("curve"), points);
        list.putObject(stringIDToTypeID("curvesAdjustment"), adj);
    }
    var curves = new ActionDescriptor();
    curves.putList(stringIDToTypeID("adjustment"), list);
    var adjustments = new ActionList();
    adjustments.putObject(stringIDToTypeID("curves"), curves);
    var layer = new ActionDescriptor();
    layer.putList(stringIDToTypeID("adjustment"), adjustments);
    var doc = {activeLayer: null, artLayers: {getByName: function (n) {
        if (n !== name) throw new Error("no layer " + n);
        return {name: n};
    }}};
    app = {activeDocument: doc};
    executeActionGet = function (r) {
        if (doc.activeLayer === null || doc.activeLayer.name !== name) throw new Error("wrong layer");
        if (String(r) !== "ref[enum Lyr  Ordn/Trgt]") throw new Error("wrong reference " + r);
        return layer;
    };
}
)JS";

TEST(JsxReadCurve, ReadsTheChannelsBackAsCurveData) {
  const struct {
    const char* layer;
    const char* channels;
    const char* data;
  } cases[] = {
      {"COLOR",
       "[[stringIDToTypeID('composite'), [[0, 0], [255, 255]]],"
       " [charIDToTypeID('Rd  '), [[0, 0], [131, 127], [255, 255]]]]",
       "composite#2:0,0;255,255;|red#3:0,0;131,127;255,255;|"},
      // Fractions round halves upward; green is "grain"; Photoshop's own order is kept.
      {"WHITE BALANCE",
       "[[charIDToTypeID('Bl  '), [[0, 0.5], [127.5, 127.49], [254.5, 255]]],"
       " [charIDToTypeID('Grn '), [[3.5, 0], [255, 252.51]]]]",
       "blue#3:0,1;128,127;255,255;|grain#2:4,0;255,253;|"},
      {"T \"2\" \\ \u2028", "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    ScriptEngine js;
    js.run(LAYER);
    js.run(std::string("curvesLayer(") + photoshop::js_string(c.layer) + ", " + c.channels + ");");
    EXPECT_EQ(js.text(read_curve_script(c.layer)), c.data);
  }
}

}  // namespace
}  // namespace vireola::conversion
