// Adjustment layers and layer properties through the Action Manager, with the descriptors the
// program's scripts send, checked on the read-back and on the composite's pixels.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <string>

#include "conversion/curve_scripts.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using Px = std::array<std::uint16_t, 3>;

// 4 x 2 pixels in 8-bit levels (stored x 257). Pixel (0, 0) is (0.2, 0.4, 0.6); per channel the
// darkest and lightest levels are red 20..240, green 10..200, blue 30..250; the pixel
// brightness runs from 30, pixel (20, 30, 40), to 210, pixel (200, 180, 250).
constexpr std::array<std::array<int, 3>, 8> PICTURE = {{
    {51, 102, 153},
    {20, 30, 40},
    {200, 180, 250},
    {100, 110, 120},
    {60, 10, 90},
    {240, 200, 30},
    {90, 90, 90},
    {120, 130, 140},
}};

// Script pieces in the form the program's stages write them.
const std::string TARGET_ADJ = R"js(
function targetAdj() {
  var r = new ActionReference();
  r.putEnumerated(stringIDToTypeID("adjustmentLayer"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
  return r;
}
function targetLayer() {
  var r = new ActionReference();
  r.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
  return r;
}
function makeAdj(typeClass, type) {
  var d = new ActionDescriptor();
  var r = new ActionReference();
  r.putClass(charIDToTypeID("AdjL"));
  d.putReference(charIDToTypeID("null"), r);
  var u = new ActionDescriptor();
  u.putObject(charIDToTypeID("Type"), typeClass, type || new ActionDescriptor());
  d.putObject(charIDToTypeID("Usng"), charIDToTypeID("AdjL"), u);
  executeAction(charIDToTypeID("Mk  "), d, DialogModes.NO);
}
function setAdj(cls, to) {
  var d = new ActionDescriptor();
  d.putReference(charIDToTypeID("null"), targetAdj());
  d.putObject(charIDToTypeID("T   "), cls, to);
  executeAction(charIDToTypeID("setd"), d, DialogModes.NO);
}
function setLayer(key, type, value) {
  var d = new ActionDescriptor();
  d.putReference(charIDToTypeID("null"), targetLayer());
  var to = new ActionDescriptor();
  to.putEnumerated(charIDToTypeID(key), type, value);
  d.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), to);
  executeAction(charIDToTypeID("setd"), d, DialogModes.NO);
}
function composite() {
  var r = new ActionReference();
  r.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("Cmps"));
  return r;
}
// An automatic curve entry as "create_T1"/"create_T3" send it (string IDs) or as the mask
// reading and "create_contrast" do (char IDs inside "CrvA").
function autoEntry(flag, black, white, charIds) {
  var e = new ActionDescriptor();
  e.putReference(charIDToTypeID("Chnl"), composite());
  e.putBoolean(flag, true);
  e.putDouble(charIds ? charIDToTypeID("BlcC") : stringIDToTypeID("blackClip"), black);
  e.putDouble(charIds ? charIDToTypeID("WhtC") : stringIDToTypeID("whiteClip"), white);
  var l = new ActionList();
  l.putObject(charIds ? charIDToTypeID("CrvA") : stringIDToTypeID("curvesAdjustment"), e);
  var c = new ActionDescriptor();
  c.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                  stringIDToTypeID("presetKindCustom"));
  c.putList(charIds ? charIDToTypeID("Adjs") : stringIDToTypeID("adjustment"), l);
  return c;
}
)js";

class SimAdjustmentLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_tiff(file(), 4, 2, 16, [](int x, int y) {
      const auto& p = PICTURE[std::size_t(y * 4 + x)];
      return Px{std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257), std::uint16_t(p[2] * 257)};
    });
    reopen();
  }
  std::filesystem::path file() const {
    return std::filesystem::path(dir.path().toStdString()) / "picture.tif";
  }
  // A fresh editor with the picture open.
  void reopen() {
    Editor::instance().restart();
    app = make_application();
    app->open(file());
  }
  void TearDown() override { Editor::instance().restart(); }

  std::string run(const std::string& script) {
    return app->do_javascript(TARGET_ADJ + script).text();
  }
  std::string failure(const std::string& script) {
    try {
      app->do_javascript(TARGET_ADJ + script);
    } catch (const ComError& e) {
      return e.description();
    }
    ADD_FAILURE() << "no failure for: " << script;
    return {};
  }
  // The program's read-back script, on the active layer (the one just made).
  std::string read_curve() {
    std::string script(conversion::JSX_READ_CURVE);
    const std::string pick = "    doc.activeLayer = doc.artLayers.getByName({name});\n";
    script.erase(script.find(pick), pick.size());
    return run(script);
  }
  std::array<double, 3> pixel(int x, int y) {
    const auto docs = Editor::instance().documents();
    const auto p = Editor::instance().composite_pixel(docs.back().id, x, y);
    return {p[0] / 65535.0, p[1] / 65535.0, p[2] / 65535.0};
  }
  void expect_pixel(const std::array<double, 3>& want, const std::string& what) {
    const auto got = pixel(0, 0);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], want[c], 1.5 / 65535.0) << what << ", channel " << c;
    }
  }

  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
};

TEST_F(SimAdjustmentLayers, CurvesFromThePreludeRenderAndReadBackAsWritten) {
  run(std::string(conversion::CURVES_LAYER_PRELUDE) +
      "createCurvesLayer();"
      "applyCurves([createChannelAdj(stringIDToTypeID('composite'), [[0,0],[255,255]]),"
      "             createChannelAdj(charIDToTypeID('Rd  '), [[0,0],[51,102],[255,255]])]);");
  EXPECT_EQ(read_curve(), "composite#2:0,0;255,255;|red#3:0,0;51,102;255,255;|");
  // The red curve passes through (51, 102): pixel (0, 0)'s red 0.2 becomes 0.4.
  expect_pixel({0.4, 0.4, 0.6}, "red curve");
  // A second setd replaces only the channels it sends.
  run(std::string(conversion::CURVES_LAYER_PRELUDE) +
      "applyCurves([createChannelAdj(charIDToTypeID('Bl  '), [[0,255],[255,0]])]);");
  EXPECT_EQ(read_curve(),
            "composite#2:0,0;255,255;|red#3:0,0;51,102;255,255;|blue#2:0,255;255,0;|");
  expect_pixel({0.4, 0.4, 0.4}, "blue inverted too");
  // A new default Curves layer lists nothing and changes nothing.
  run(std::string(conversion::CURVES_LAYER_PRELUDE) + "createCurvesLayer();");
  EXPECT_EQ(read_curve(), "");
  EXPECT_EQ(run("executeActionGet(targetLayer()).getString(charIDToTypeID('Nm  '))"), "Curves 2");
}

TEST_F(SimAdjustmentLayers, ACurveOfMoreThanNineteenPointsIsRefusedWhenMadeOrSet) {
  auto channel = [](const char* id, int n) {  // n points on the diagonal
    std::string pts;
    for (int i = 0; i < n; ++i) {
      pts += (i ? "," : "") + ("[" + std::to_string(i * 10) + "," + std::to_string(i * 10) + "]");
    }
    return "createChannelAdj(charIDToTypeID('" + std::string(id) + "'), [" + pts + "])";
  };
  const std::string prelude(conversion::CURVES_LAYER_PRELUDE);
  auto layers = [] {
    return Editor::instance()
        .document_model(Editor::instance().documents().back().id)
        .layers.size();
  };
  run(prelude + "createCurvesLayer(); applyCurves([" + channel("Rd  ", 19) + "]);");
  const std::string nineteen = read_curve();
  EXPECT_EQ(nineteen.rfind("red#19:0,0;10,10;", 0), 0u) << nineteen;
  ASSERT_EQ(layers(), 2u);

  const std::pair<std::string, int> cases[] = {
      {prelude + "applyCurves([" + channel("Grn ", 20) + "]);", 20},
      {"var l = new ActionList();"
       "l.putObject(stringIDToTypeID('curvesAdjustment'), " +
           channel("Bl  ", 25) +
           ");"
           "var c = new ActionDescriptor(); c.putList(stringIDToTypeID('adjustment'), l);"
           "makeAdj(stringIDToTypeID('curves'), c);",
       25},
  };
  for (const auto& [script, sent] : cases) {
    const std::string refused = failure(prelude + script);
    EXPECT_EQ(refused.rfind("Error 8800: General Photoshop error occurred.", 0), 0u) << refused;
    EXPECT_NE(
        refused.find("at most 19 points per channel; " + std::to_string(sent) + " were sent."),
        std::string::npos)
        << refused;
  }
  // Neither a layer nor a changed curve came of them.
  EXPECT_EQ(layers(), 2u);
  EXPECT_EQ(read_curve(), nineteen);
}

TEST_F(SimAdjustmentLayers, AutomaticCurvesFollowTheEditorsRules) {
  // Each with what pixel (0, 0), (51, 102, 153), shows through the stretch.
  struct Case {
    std::string name, setting, want;
    std::array<double, 3> shown;
  };
  const Case cases[] = {
      {"auto: each channel stretched on its own",
       "autoEntry(stringIDToTypeID('auto'), 0, 0)",
       "red#2:20,0;240,255;|grain#2:10,0;200,255;|blue#2:30,0;250,255;|",
       {31.0 / 220, 92.0 / 190, 123.0 / 220}},
      // The darkest pixel is (20, 30, 40), the lightest (200, 180, 250).
      {"autoBlackWhite: each channel from the dark to the light colour",
       "autoEntry(stringIDToTypeID('autoBlackWhite'), 0, 0)",
       "red#2:20,0;200,255;|grain#2:30,0;180,255;|blue#2:40,0;250,255;|",
       {31.0 / 180, 72.0 / 150, 113.0 / 210}},
      {"AuCo: the channels pooled",
       "autoEntry(charIDToTypeID('AuCo'), 0.01, 0.01, true)",
       "red#2:10,0;250,255;|grain#2:10,0;250,255;|blue#2:10,0;250,255;|",
       {41.0 / 240, 92.0 / 240, 143.0 / 240}},
      // 24 pooled samples: a clip of 100/24 % lets one go at each end (10 -> 20, 250 -> 240).
      {"AuCo with one sample clipped at each end",
       "autoEntry(charIDToTypeID('AuCo'), 100 / 24 + 1e-9, 100 / 24 + 1e-9, true)",
       "red#2:20,0;240,255;|grain#2:20,0;240,255;|blue#2:20,0;240,255;|",
       {31.0 / 220, 82.0 / 220, 133.0 / 220}},
  };
  for (const auto& c : cases) {
    reopen();  // each on the picture alone
    run(std::string(conversion::CURVES_LAYER_PRELUDE) + "createCurvesLayer();" +
        "setAdj(stringIDToTypeID('curves'), " + c.setting + ");");
    EXPECT_EQ(read_curve(), c.want) << c.name;
    expect_pixel(c.shown, c.name);
  }
}

TEST_F(SimAdjustmentLayers, MaskReadingMakesAnAutomaticCurveInOneStep) {
  // The mask reading's "Mk  ": the automatic curve inside the new layer's "Type"; the answer is
  // each channel's white point.
  EXPECT_EQ(run("makeAdj(charIDToTypeID('Crvs'), autoEntry(charIDToTypeID('Auto'), 0, 0, true));"
                "var adj = executeActionGet(targetLayer()).getList(stringIDToTypeID('adjustment'))"
                "    .getObjectValue(0).getList(stringIDToTypeID('adjustment'));"
                "var out = [];"
                "for (var i = 0; i < 3; i++) {"
                "  var pts = adj.getObjectValue(i).getList(stringIDToTypeID('curve'));"
                "  out.push(Math.round(pts.getObjectValue(pts.count - 1)"
                "      .getDouble(charIDToTypeID('Hrzn'))));"
                "}"
                "out.join(',')"),
            "240,200,250");
  // The stretch is what the composite shows: red 0.2 = 51 maps to (51 - 20) / 220.
  expect_pixel({31.0 / 220.0, (102.0 - 10) / 190.0, (153.0 - 30) / 220.0}, "stretched");
}

TEST_F(SimAdjustmentLayers, ANewLayerTakesTheSelectionAsItsMaskAndMeasuresInsideIt) {
  // The right half: (200,180,250), (100,110,120), (90,90,90), (120,130,140).
  const std::string select = "app.activeDocument.selection.select([[2,0],[4,0],[4,2],[2,2]]);";
  run(select + std::string(conversion::CURVES_LAYER_PRELUDE) + "createCurvesLayer();" +
      "setAdj(stringIDToTypeID('curves'), autoEntry(stringIDToTypeID('auto'), 0, 0));");
  EXPECT_EQ(read_curve(), "red#2:90,0;200,255;|grain#2:90,0;180,255;|blue#2:90,0;250,255;|");
  // Outside the mask the stretch does not show; inside it does: green 110 -> (110 - 90) / 90.
  expect_pixel({0.2, 0.4, 0.6}, "outside the selection");
  EXPECT_NEAR(pixel(3, 0)[1], 20.0 / 90.0, 1.5 / 65535.0);
  // The selection went into the mask: nothing is selected now, and the next layer shows
  // everywhere.
  EXPECT_EQ(run("try { app.activeDocument.selection.bounds; 'selected' } catch (e) { 'none' }"),
            "none");
  run("makeAdj(stringIDToTypeID('invert'));");
  expect_pixel({0.8, 0.6, 0.4}, "inverted everywhere");
}

TEST_F(SimAdjustmentLayers, HueSaturationChannelMixerLevelsInvert) {
  // "auto_saturation": saturation +12 moves every channel 12 % further from l = 0.4.
  run("makeAdj(stringIDToTypeID('hueSaturation'));"
      "var m = new ActionDescriptor();"
      "m.putInteger(charIDToTypeID('H   '), 0);"
      "m.putInteger(charIDToTypeID('Strt'), 12);"
      "m.putInteger(charIDToTypeID('Lght'), 0);"
      "var l = new ActionList(); l.putObject(charIDToTypeID('Hst2'), m);"
      "var h = new ActionDescriptor();"
      "h.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'),"
      "                stringIDToTypeID('presetKindCustom'));"
      "h.putBoolean(charIDToTypeID('Clrz'), false);"
      "h.putList(charIDToTypeID('Adjs'), l);"
      "setAdj(charIDToTypeID('HStr'), h);");
  expect_pixel({0.176, 0.4, 0.624}, "saturation +12");
  // In Color mode the backdrop's luminosity (0.362) comes back: SetLum adds 0.00456.
  run("setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Clr '));");
  expect_pixel({0.18056, 0.40456, 0.62856}, "saturation in Color mode");
  EXPECT_EQ(run("var h = executeActionGet(targetLayer()).getList(charIDToTypeID('Adjs'))"
                "    .getObjectValue(0).getList(charIDToTypeID('Adjs')).getObjectValue(0);"
                "h.getInteger(charIDToTypeID('Strt'))"),
            "12");
  run("setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Nrml'));"
      "setLayer('Clr ', charIDToTypeID('Clr '), charIDToTypeID('Grn '));");

  // "create_primaries": made with each row at 100 %, then set to the primaries.
  run("function row(r, g, b) {"
      "  var m = new ActionDescriptor();"
      "  if (r !== null) m.putUnitDouble(charIDToTypeID('Rd  '), charIDToTypeID('#Prc'), r);"
      "  if (g !== null) m.putUnitDouble(charIDToTypeID('Grn '), charIDToTypeID('#Prc'), g);"
      "  if (b !== null) m.putUnitDouble(charIDToTypeID('Bl  '), charIDToTypeID('#Prc'), b);"
      "  return m;"
      "}"
      "var t = new ActionDescriptor();"
      "t.putObject(charIDToTypeID('Rd  '), charIDToTypeID('ChMx'), row(100, null, null));"
      "t.putObject(charIDToTypeID('Grn '), charIDToTypeID('ChMx'), row(null, 100, null));"
      "t.putObject(charIDToTypeID('Bl  '), charIDToTypeID('ChMx'), row(null, null, 100));"
      "makeAdj(charIDToTypeID('ChnM'), t);");
  expect_pixel({0.176, 0.4, 0.624}, "a default mixer changes nothing");
  run("var t = new ActionDescriptor();"
      "t.putObject(charIDToTypeID('Rd  '), charIDToTypeID('ChMx'), row(103, -2, -1));"
      "t.putObject(charIDToTypeID('Grn '), charIDToTypeID('ChMx'), row(-19, 126, -7));"
      "t.putObject(charIDToTypeID('Bl  '), charIDToTypeID('ChMx'), row(-7, -9, 116));"
      "setAdj(charIDToTypeID('ChnM'), t);"
      "function row(r, g, b) {"
      "  var m = new ActionDescriptor();"
      "  m.putUnitDouble(charIDToTypeID('Rd  '), charIDToTypeID('#Prc'), r);"
      "  m.putUnitDouble(charIDToTypeID('Grn '), charIDToTypeID('#Prc'), g);"
      "  m.putUnitDouble(charIDToTypeID('Bl  '), charIDToTypeID('#Prc'), b);"
      "  return m;"
      "}");
  // 1.03 x 0.176 - 0.02 x 0.4 - 0.01 x 0.624 = 0.16704, and so on.
  expect_pixel({0.16704, 0.42688, 0.67552}, "primaries");

  run("setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Nrml'));"
      "makeAdj(charIDToTypeID('Lvls'));");  // "create_clip_ctrl": Photoshop's default Levels
  expect_pixel({0.16704, 0.42688, 0.67552}, "default levels change nothing");
  run("makeAdj(stringIDToTypeID('invert'));");
  expect_pixel({1 - 0.16704, 1 - 0.42688, 1 - 0.67552}, "invert");
  EXPECT_EQ(run("executeActionGet(targetLayer()).getString(charIDToTypeID('Nm  '))"), "Invert 1");
}

TEST_F(SimAdjustmentLayers, LayerPropertiesSetAndReadBack) {
  // An Invert layer over (0.2, 0.4, 0.6) shows (0.8, 0.6, 0.4); in Divide mode the picture is
  // divided by that: (0.25, 0.667, 1 limited).
  run("makeAdj(stringIDToTypeID('invert'));"
      "setLayer('Md  ', charIDToTypeID('BlnM'), stringIDToTypeID('blendDivide'));");
  expect_pixel({0.25, 0.4 / 0.6, 1.0}, "divide");
  run("setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Lmns'));"
      "setLayer('Clr ', charIDToTypeID('Clr '), charIDToTypeID('Bl  '));"
      "var d = new ActionDescriptor();"
      "d.putReference(charIDToTypeID('null'), targetLayer());"
      "var to = new ActionDescriptor();"
      "to.putUnitDouble(charIDToTypeID('Opct'), charIDToTypeID('#Prc'), 50);"
      "d.putObject(charIDToTypeID('T   '), charIDToTypeID('Lyr '), to);"
      "executeAction(charIDToTypeID('setd'), d, DialogModes.NO);");
  // Luminosity of the inverse (0.638) at 50 %: the backdrop shifted by 0.138.
  expect_pixel({0.338, 0.538, 0.738}, "luminosity at 50 %");
  EXPECT_EQ(run("var l = executeActionGet(targetLayer());"
                "[l.getString(charIDToTypeID('Nm  ')), l.getBoolean(charIDToTypeID('Vsbl')),"
                " typeIDToStringID(l.getEnumerationValue(charIDToTypeID('Md  '))),"
                " typeIDToStringID(l.getEnumerationValue(charIDToTypeID('Clr '))),"
                " l.getUnitDoubleValue(charIDToTypeID('Opct')),"
                " typeIDToStringID(l.getList(charIDToTypeID('Adjs')).getObjectType(0))].join()"),
            "Invert 1,true,luminosity,blue,50,invert");
  EXPECT_EQ(
      run("var r = new ActionReference(); r.putName(charIDToTypeID('Lyr '), 'Background');"
          "typeIDToStringID(executeActionGet(r).getEnumerationValue(charIDToTypeID('Clr ')))"),
      "none");
  EXPECT_EQ(run("var r = new ActionReference();"
                "r.putProperty(charIDToTypeID('Lyr '), charIDToTypeID('Nm  '));"
                "r.putEnumerated(charIDToTypeID('Lyr '), charIDToTypeID('Ordn'),"
                "                charIDToTypeID('Trgt'));"
                "var p = executeActionGet(r); p.count + ':' + p.getString(charIDToTypeID('Nm  '))"),
            "1:Invert 1");
}

TEST_F(SimAdjustmentLayers, RefusesWhatItDoesNotModel) {
  const std::string hue_sat =
      "function hs(saturation, colorize) {"
      "  makeAdj(stringIDToTypeID('hueSaturation'));"
      "  var m = new ActionDescriptor(); m.putInteger(charIDToTypeID('Strt'), saturation);"
      "  var l = new ActionList(); l.putObject(charIDToTypeID('Hst2'), m);"
      "  var h = new ActionDescriptor(); h.putBoolean(charIDToTypeID('Clrz'), colorize);"
      "  h.putList(charIDToTypeID('Adjs'), l);"
      "  setAdj(charIDToTypeID('HStr'), h);"
      "}";
  const std::string cases[] = {
      // While the Background is the target layer:
      "setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Lmns'));",
      "setLayer('Md  ', charIDToTypeID('BlnM'), charIDToTypeID('Mltp'));",
      // Each of these makes a layer that changes nothing, then fails to set it.
      hue_sat + "hs(10, true);",
      hue_sat + "hs(150, false);",
      // A Curves setting sent to a Hue/Saturation layer.
      "makeAdj(stringIDToTypeID('hueSaturation'));"
      "setAdj(stringIDToTypeID('curves'), autoEntry(charIDToTypeID('Auto'), 0, 0, true));",
      "makeAdj(stringIDToTypeID('curves'));"
      "var e = new ActionDescriptor(); e.putReference(charIDToTypeID('Chnl'), composite());"
      "var p = new ActionList(); var pt = new ActionDescriptor();"
      "pt.putDouble(charIDToTypeID('Hrzn'), 300); pt.putDouble(charIDToTypeID('Vrtc'), 0);"
      "p.putObject(charIDToTypeID('Pnt '), pt); p.putObject(charIDToTypeID('Pnt '), pt);"
      "e.putList(charIDToTypeID('Crv '), p);"
      "var l = new ActionList(); l.putObject(charIDToTypeID('CrvA'), e);"
      "var c = new ActionDescriptor(); c.putList(charIDToTypeID('Adjs'), l);"
      "setAdj(charIDToTypeID('Crvs'), c);",
      "makeAdj(stringIDToTypeID('curves')); setLayer('Nm  ', charIDToTypeID('Clr '), 0);",
  };
  for (const auto& script : cases) {
    EXPECT_EQ(failure(script).rfind("Error 8800: General Photoshop error occurred.", 0), 0u)
        << script;
  }
  EXPECT_EQ(failure("var r = new ActionReference(); r.putName(charIDToTypeID('Lyr '), 'None');"
                    "executeActionGet(r)")
                .rfind("Error 1302: ", 0),
            0u);
  // Nothing of the refused settings reached the picture.
  expect_pixel({0.2, 0.4, 0.6}, "unchanged");
}

}  // namespace
}  // namespace vireola::sim
