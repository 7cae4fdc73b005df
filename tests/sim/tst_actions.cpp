// The Action Manager: type IDs, descriptors and references crossing between scripts and
// handlers, and the dispatch of events to the handler registered for them.
#include <gtest/gtest.h>

#include "sim/actions/dispatch.h"
#include "sim/editor.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"

namespace vireola::sim {
namespace {

using namespace actions;
using photoshop::ComError;
using photoshop::ScriptValue;

// Test-only events: an echo that answers the descriptor it was given, and three handlers of one
// event that tell which of them the dispatch chose.
const ActionRegistration echo{{char_id("tEco")},
                              [](ActionContext&, const Descriptor& d) { return d; }};
Descriptor answer(const char* who) {
  Descriptor d;
  d.put(string_id("who"), std::string(who));
  return d;
}
const ActionRegistration pick_any{{char_id("tPck")},
                                  [](ActionContext&, const Descriptor&) { return answer("any"); }};
const ActionRegistration pick_target{
    {char_id("tPck"), char_id("Lyr ")},
    [](ActionContext&, const Descriptor&) { return answer("target"); }};
const ActionRegistration pick_kind{
    {char_id("tPck"), char_id("AdjL"), char_id("Exps")},
    [](ActionContext&, const Descriptor&) { return answer("kind"); }};
const ActionRegistration pick_set{{char_id("tPck"), char_id("AdjL"), char_id("Crvs")},
                                  [](ActionContext&, const Descriptor&) { return answer("set"); }};
const GetRegistration get_layer{{char_id("tLyr")}, [](ActionContext&, const Reference& r) {
                                  Descriptor d;
                                  d.put(char_id("Nm  "), r.parts.front().name);
                                  return d;
                                }};

class SimActions : public testing::SimTest {};

TEST_F(SimActions, TypeIdsPackCharsAndShareNumbersWithStringIds) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"charIDToTypeID('Lyr ')", "1283027488"},
      {"app.charIDToTypeID('Lyr ') == stringIDToTypeID('layer')", "true"},
      {"stringIDToTypeID('adjustment') == charIDToTypeID('Adjs')", "true"},
      {"typeIDToStringID(charIDToTypeID('Grn '))", "grain"},
      {"stringIDToTypeID('green') == charIDToTypeID('Grn ')", "true"},
      {"typeIDToStringID(charIDToTypeID('null'))", "null"},
      {"typeIDToStringID(stringIDToTypeID('gammaCorrection'))", "gammaCorrection"},
      {"stringIDToTypeID('gammaCorrection') == stringIDToTypeID('gammaCorrection')", "true"},
      {"stringIDToTypeID('gammaCorrection') < charIDToTypeID('    ')", "true"},
      {"typeIDToCharID(stringIDToTypeID('workspace'))", ""},
      {"typeIDToCharID(charIDToTypeID('Trgt'))", "Trgt"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
  EXPECT_EQ(failure("charIDToTypeID('Lyr')").rfind("Error 1220: Illegal argument", 0), 0u);
  // The number of a string ID is the same in C++ handlers and in scripts.
  EXPECT_EQ(run("stringIDToTypeID('presetKindCustom')"),
            std::to_string(string_id("presetKindCustom")));
}

TEST_F(SimActions, EveryValueKindSurvivesTheTripToAHandlerAndBack) {
  const std::string build = R"(
    var c = charIDToTypeID, s = stringIDToTypeID;
    var inner = new ActionDescriptor();
    inner.putDouble(c('Hrzn'), 12.5);
    var list = new ActionList();
    list.putObject(c('Pnt '), inner);
    list.putInteger(7);
    var ref = new ActionReference();
    ref.putEnumerated(c('Chnl'), c('Chnl'), c('Rd  '));
    ref.putName(c('Lyr '), 'COLOR');
    var d = new ActionDescriptor();
    d.putBoolean(s('auto'), true);
    d.putInteger(c('Lvl '), -3);
    d.putDouble(s('gammaCorrection'), 2.2);
    d.putUnitDouble(c('Opct'), c('#Prc'), 95);
    d.putString(c('Nm  '), 'WHITE "BALANCE"');
    d.putEnumerated(c('Md  '), c('BlnM'), s('blendDivide'));
    d.putObject(c('T   '), c('Exps'), inner);
    d.putList(c('Adjs'), list);
    d.putReference(c('null'), ref);
    d.putClass(c('Nw  '), c('Chnl'));
    inner.putDouble(c('Vrtc'), 1);  // after the put: the stored copy keeps one key
    var r = executeAction(c('tEco'), d, DialogModes.NO);
  )";
  struct Case {
    const char* read;
    const char* expected;
  } cases[] = {
      {"r.count", "10"},
      {"r.getBoolean(s('auto'))", "true"},
      {"r.getInteger(c('Lvl '))", "-3"},
      {"r.getDouble(s('gammaCorrection'))", "2.2"},
      {"r.getUnitDoubleValue(c('Opct')) + ' ' + typeIDToCharID(r.getUnitDoubleType(c('Opct')))",
       "95 #Prc"},
      {"r.getString(c('Nm  '))", "WHITE \"BALANCE\""},
      {"typeIDToStringID(r.getEnumerationValue(c('Md  ')))", "blendDivide"},
      {"r.getEnumerationType(c('Md  ')) == c('BlnM')", "true"},
      {"r.getObjectType(c('T   ')) == c('Exps')", "true"},
      {"var o = r.getObjectValue(c('T   ')); o.count + ':' + o.getDouble(c('Hrzn'))", "1:12.5"},
      {"var l = r.getList(c('Adjs')); l.count + ':' + l.getObjectValue(0).getDouble(c('Hrzn')) + "
       "':' + l.getInteger(1) + ':' + l.getType(1)",
       "2:12.5:7:DescValueType.INTEGERTYPE"},
      {"var f = r.getReference(c('null')); f.getForm() + ':' + "
       "typeIDToStringID(f.getEnumeratedValue()) + ':' + f.getContainer().getName()",
       "ReferenceFormType.ENUMERATED:red:COLOR"},
      {"r.getClass(c('Nw  ')) == c('Chnl')", "true"},
      {"r.getType(c('Nw  ')) + ',' + r.hasKey(c('Usng')) + ',' + (r.getKey(0) == s('auto'))",
       "DescValueType.CLASSTYPE,false,true"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(build + c.read), c.expected) << c.read;
}

TEST_F(SimActions, GettersRefuseMissingKeysAndOtherTypes) {
  const std::string d = "var d = new ActionDescriptor(); d.putDouble(charIDToTypeID('Exps'), 1);";
  EXPECT_EQ(failure(d + "d.getDouble(charIDToTypeID('Ofst'))"),
            "Error 8500: The requested property does not exist.\nLine: 1\n-> " + d +
                "d.getDouble(charIDToTypeID('Ofst'))");
  EXPECT_EQ(failure(d + "d.getInteger(charIDToTypeID('Exps'))").rfind("Error 8500: ", 0), 0u);
  EXPECT_EQ(failure("new ActionReference().getForm()").rfind("Error 8500: ", 0), 0u);
  EXPECT_EQ(failure("new ActionDescriptor().putObject(charIDToTypeID('T   '), 1, {})")
                .rfind("Error 1220: Illegal argument - argument 3", 0),
            0u);

  // The C++ side is as strict, naming the key.
  Descriptor cpp;
  cpp.put(char_id("Exps"), 1.0);
  EXPECT_DOUBLE_EQ(cpp.get_double(char_id("Exps")), 1.0);
  struct Get {
    void (*get)(const Descriptor&);
    const char* named;
  } gets[] = {
      {[](const Descriptor& x) { x.get_double(char_id("Ofst")); }, "\"offset\""},
      {[](const Descriptor& x) { x.get_integer(char_id("Exps")); }, "\"exposure\""},
  };
  for (const auto& g : gets) {
    try {
      g.get(cpp);
      ADD_FAILURE() << "no error for " << g.named;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.number(), ERR_GENERAL);
      EXPECT_NE(std::string(e.what()).find(g.named), std::string::npos) << e.what();
    }
  }
}

TEST_F(SimActions, DispatchPrefersTheMostSpecificHandler) {
  const std::string prelude = R"(
    var c = charIDToTypeID;
    function pick(build) {
      var d = new ActionDescriptor(); build(d);
      return executeAction(c('tPck'), d, DialogModes.NO).getString(stringIDToTypeID('who'));
    }
    function target(d, cls) { var r = new ActionReference(); r.putClass(cls);
                              d.putReference(c('null'), r); }
  )";
  struct Case {
    const char* build;
    const char* expected;
  } cases[] = {
      {"function (d) {}", "any"},
      {"function (d) { target(d, c('Lyr ')); }", "target"},
      {"function (d) { target(d, c('Chnl')); }", "any"},
      // "Mk  " of an adjustment layer: the kind is the class under Usng's "Type".
      {"function (d) { target(d, c('AdjL')); var u = new ActionDescriptor();"
       " u.putObject(c('Type'), c('Exps'), new ActionDescriptor());"
       " d.putObject(c('Usng'), c('AdjL'), u); }",
       "kind"},
      // "setd": the kind is the class of the object under "T   ".
      {"function (d) { target(d, c('AdjL'));"
       " d.putObject(c('T   '), c('Crvs'), new ActionDescriptor()); }",
       "set"},
      {"function (d) { target(d, c('AdjL'));"
       " d.putObject(c('T   '), c('HStr'), new ActionDescriptor()); }",
       "any"},
      {"function (d) { d.putClass(c('Nw  '), c('Lyr ')); }", "target"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(prelude + "pick(" + c.build + ")"), c.expected) << c.build;
  }
  EXPECT_EQ(run("var r = new ActionReference(); r.putName(charIDToTypeID('tLyr'), 'T0');"
                "executeActionGet(r).getString(charIDToTypeID('Nm  '))"),
            "T0");
}

TEST_F(SimActions, UnknownEventsAndGettersFailLoudly) {
  EXPECT_EQ(failure("executeAction(charIDToTypeID('Zzzz'), undefined, DialogModes.NO)"),
            "Error 8800: General Photoshop error occurred. This functionality may not be "
            "available in this version of Photoshop.\n- The command \"'Zzzz'\" is not currently "
            "available.\nLine: 1\n-> executeAction(charIDToTypeID('Zzzz'), undefined, "
            "DialogModes.NO)");
  EXPECT_NE(failure("executeAction(stringIDToTypeID('noSuchEvent'))").find("\"noSuchEvent\""),
            std::string::npos);
  EXPECT_EQ(failure("var r = new ActionReference(); r.putClass(charIDToTypeID('Dcmn'));"
                    "executeActionGet(r)")
                .rfind("Error 8800: ", 0),
            0u);
  EXPECT_EQ(failure("executeAction(charIDToTypeID('tEco'), {})")
                .rfind("Error 1220: Illegal argument - argument 2", 0),
            0u);
  // In C++ too: a handler calling an event nobody registered meets the same error.
  Model model;
  ActionContext ctx{model};
  EXPECT_THROW(execute_action(ctx, char_id("Zzzz"), {}), ScriptError);
}

}  // namespace
}  // namespace vireola::sim
