/*
 * Translates adjustment settings in both directions between descriptors and the model's parameter
 * structs. The read functions check each value and write it straight into the caller's struct, so
 * a throw halfway leaves earlier entries applied; the handlers therefore read into a local copy
 * and store it only after the read returns. adjustment_object goes the other way, picking a
 * builder by the kind held in the variant. Channel order is shared by both directions through
 * index() and CurveChannel. For a new Curves layer, active_index and read_curves must run before
 * add_adjustment_layer, which takes the selection away and changes the active layer.
 */
#include "sim/actions/adjustment_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "sim/model/script_error.h"
#include "sim/render/auto_curves.h"
#include "sim/render/render.h"

namespace vireola::sim::actions {
namespace {

constexpr double DEFAULT_CLIP = 0.5;  // percent

// Gives nullopt for a value that is not numeric, so the caller chooses the error. The unit of a
// unit double is dropped: 50 percent and a plain 50 both read as 50.
std::optional<double> number_of(const Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* x = std::get_if<double>(&v)) return *x;
  if (const auto* u = std::get_if<UnitDouble>(&v)) return u->value;
  return std::nullopt;
}

double limited(double v, double lo, double hi, const char* what) {
  // The test is negated so that NaN is refused too: it fails both comparisons, whereas v < lo || v
  // > hi would let it through. Both bounds are accepted.
  if (!(v >= lo && v <= hi)) throw_general(std::string("The ") + what + " is out of range.");
  return v;
}

double in_range(const Descriptor& d, TypeId key, double lo, double hi, const char* what) {
  return limited(number(d, key), lo, hi, what);
}

// An absent key counts as false, so a flag sent as false and one left out lead to the same branch.
bool flag(const Descriptor& d, TypeId key) { return d.has(key) && d.get_boolean(key); }

// The range check on each point runs before the count checks, so a long list with a bad point
// reports the point, not the count.
CurvePoints read_points(const List& list) {
  CurvePoints pts;
  for (const Value& v : list.items) {
    const auto* obj = std::get_if<ObjectValue>(&v);
    if (!obj) throw_general("A curve point is not an object.");
    pts.push_back({in_range(*obj->desc, char_id("Hrzn"), 0, 255, "curve point's input"),
                   in_range(*obj->desc, char_id("Vrtc"), 0, 255, "curve point's output")});
  }
  if (pts.size() < 2) throw_general("A curve needs at least two points.");
  if (pts.size() > MAX_CURVE_POINTS) {
    throw_general("Curves can hold at most " + std::to_string(MAX_CURVE_POINTS) +
                  " points per channel; " + std::to_string(pts.size()) + " were sent.");
  }
  return pts;
}

// The first automatic kind a curves entry asks for, if any.
std::optional<render::AutoCurves> auto_kind(const Descriptor& d) {
  // With several flags true the order of these tests decides: "Auto" together with "AuCo" gives
  // PerChannel.
  if (flag(d, char_id("Auto"))) return render::AutoCurves::PerChannel;
  if (flag(d, string_id("autoBlackWhite"))) return render::AutoCurves::BlackWhite;
  if (flag(d, char_id("AuCo"))) return render::AutoCurves::Contrast;
  return std::nullopt;
}

double clip(const Descriptor& d, TypeId key) {
  return d.has(key) ? in_range(d, key, 0, 100, "clip") : DEFAULT_CLIP;
}

// Checks the entire list before the caller applies its first entry, which is what lets object_desc
// use std::get without a test of its own. It returns a copy; the loops that iterate over .items of
// the result keep that copy alive until they end.
List list_of_objects(const Descriptor& d, TypeId key) {
  List out = d.get_list(key);
  for (const Value& v : out.items) {
    if (!std::holds_alternative<ObjectValue>(v)) throw_general("A list entry is not an object.");
  }
  return out;
}

const Descriptor& object_desc(const Value& v) { return *std::get<ObjectValue>(v).desc; }

Reference channel_reference(CurveChannel c) {
  // The order must match index(): composite, red, green, blue. A different order would write one
  // channel's settings under another channel's name.
  static const TypeId ids[] = {char_id("Cmps"), char_id("Rd  "), char_id("Grn "), char_id("Bl  ")};
  ReferencePart part;
  part.form = ReferencePart::Form::Enumerated;
  part.cls = char_id("Chnl");
  part.enumerated = {char_id("Chnl"), ids[index(c)]};
  return Reference{{part}};
}

Descriptor curves_object(const CurvesParams& p) {
  List channels;
  for (std::size_t c = 0; c < CURVE_CHANNELS; ++c) {
    // An empty point list stands for an unchanged channel. It is left out because read_points
    // would refuse a curve with fewer than two points.
    if (p.channels[c].empty()) continue;
    List points;
    for (const CurvePoint& pt : p.channels[c]) {
      Descriptor d;
      d.put(char_id("Hrzn"), pt.input);
      d.put(char_id("Vrtc"), pt.output);
      points.items.push_back(object(char_id("Pnt "), std::move(d)));
    }
    Descriptor entry;
    entry.put(char_id("Chnl"), reference(channel_reference(CurveChannel(c))));
    entry.put(char_id("Crv "), list(std::move(points)));
    channels.items.push_back(object(char_id("CrvA"), std::move(entry)));
  }
  Descriptor d;
  d.put(string_id("presetKind"),
        Enumerated{string_id("presetKindType"), string_id("presetKindCustom")});
  d.put(char_id("Adjs"), list(std::move(channels)));
  return d;
}

Descriptor levels_object(const LevelsParams& p) {
  List channels;
  for (std::size_t c = 0; c < CURVE_CHANNELS; ++c) {
    const LevelsChannel& l = p.channels[c];
    // A channel equal to the defaults is left out, so untouched Levels give an empty list.
    if (l == LevelsChannel{}) continue;
    auto pair = [](double a, double b) {
      // Levels are written as whole numbers, halves rounding away from zero: a stored 12.5 is
      // written as 13. Gamma below keeps its fraction.
      return list(List{{std::int32_t(std::lround(a)), std::int32_t(std::lround(b))}});
    };
    Descriptor entry;
    entry.put(char_id("Chnl"), reference(channel_reference(CurveChannel(c))));
    entry.put(char_id("Inpt"), pair(l.input_black, l.input_white));
    entry.put(char_id("Gmm "), l.gamma);
    entry.put(char_id("Otpt"), pair(l.output_black, l.output_white));
    channels.items.push_back(object(char_id("LvlA"), std::move(entry)));
  }
  Descriptor d;
  d.put(string_id("presetKind"),
        Enumerated{string_id("presetKindType"), string_id("presetKindCustom")});
  d.put(char_id("Adjs"), list(std::move(channels)));
  return d;
}

// All three rows are written with all four values, zeros included, because a row that is read
// replaces the stored one completely.
Descriptor mixer_object(const ChannelMixerParams& p) {
  Descriptor d;
  d.put(string_id("presetKind"),
        Enumerated{string_id("presetKindType"), string_id("presetKindCustom")});
  auto row = [](const MixerRow& r) {
    Descriptor m;
    const TypeId percent = char_id("#Prc");
    m.put(char_id("Rd  "), UnitDouble{percent, r.red});
    m.put(char_id("Grn "), UnitDouble{percent, r.green});
    m.put(char_id("Bl  "), UnitDouble{percent, r.blue});
    m.put(char_id("Cnst"), UnitDouble{percent, r.constant});
    return object(char_id("ChMx"), std::move(m));
  };
  d.put(char_id("Rd  "), row(p.red));
  d.put(char_id("Grn "), row(p.green));
  d.put(char_id("Bl  "), row(p.blue));
  return d;
}

}  // namespace

// Integers and unit doubles are handled here; a missing key or a value of another type falls
// through to get_double, which raises the error.
double number(const Descriptor& d, TypeId key) {
  if (const Value* v = d.find(key)) {
    if (const auto n = number_of(*v)) return *n;
  }
  return d.get_double(key);  // throws Photoshop's error naming the key
}

// Only the first part of the reference is examined. The emptiness test must come first, since
// front() on an empty list is undefined.
CurveChannel curve_channel(const Reference& ref) {
  if (ref.parts.empty() || ref.parts.front().form != ReferencePart::Form::Enumerated ||
      ref.parts.front().cls != char_id("Chnl")) {
    throw_general("The channel reference is not valid.");
  }
  const TypeId v = ref.parts.front().enumerated.value;
  if (v == char_id("Cmps")) return CurveChannel::Composite;
  if (v == char_id("Rd  ")) return CurveChannel::Red;
  if (v == char_id("Grn ")) return CurveChannel::Green;
  if (v == char_id("Bl  ")) return CurveChannel::Blue;
  throw_general("The channel \"" + describe(v) + "\" is not a channel of an RGB document.");
}

void read_curves(const Document& doc, std::size_t layer_index, const Descriptor& d, CurvesParams& p,
                 const Mask* own_mask) {
  if (!d.has(char_id("Adjs"))) return;
  for (const Value& item : list_of_objects(d, char_id("Adjs")).items) {
    const Descriptor& entry = object_desc(item);
    // Read before the automatic test, so an automatic entry also needs a valid channel, although
    // its result covers more than that channel.
    const CurveChannel channel = curve_channel(entry.get_reference(char_id("Chnl")));
    if (const auto kind = auto_kind(entry)) {
      const auto below = render_layers(doc, layer_index);
      // The selection wins over the layer's own mask; with neither, region is null.
      const Mask* region = doc.selection ? doc.selection.get() : own_mask;
      // Entries apply in list order and this assignment replaces the whole set. Red points
      // followed by an automatic entry are lost, while an automatic entry followed by red points
      // keeps the automatic curves except on red.
      p = render::auto_curves(*kind, below, doc.width, doc.height, region,
                              clip(entry, char_id("BlcC")), clip(entry, char_id("WhtC")));
    } else {
      p.channels[index(channel)] = read_points(entry.get_list(char_id("Crv ")));
    }
  }
}

void read_levels(const Descriptor& d, LevelsParams& p) {
  if (!d.has(char_id("Adjs"))) return;
  for (const Value& item : list_of_objects(d, char_id("Adjs")).items) {
    const Descriptor& entry = object_desc(item);
    if (flag(entry, char_id("Auto")) || flag(entry, char_id("AuCo"))) {
      throw_general("Automatic Levels are not available in this editor.");
    }
    LevelsChannel& l = p.channels[index(curve_channel(entry.get_reference(char_id("Chnl"))))];
    auto pair = [&](TypeId key, double& a, double& b) {
      const List& two = entry.get_list(key);
      // The size is tested before indexing, so a list of one or three values ends in the error
      // below instead of a read past the end.
      const auto first = two.items.size() == 2 ? number_of(two.items[0]) : std::nullopt;
      const auto second = two.items.size() == 2 ? number_of(two.items[1]) : std::nullopt;
      if (!first || !second) throw_general("A levels range needs two levels.");
      a = limited(*first, 0, 255, "level");
      b = limited(*second, 0, 255, "level");
    };
    if (entry.has(char_id("Inpt"))) {
      pair(char_id("Inpt"), l.input_black, l.input_white);
      // Checked once both ends are stored: black 100 with white 102 passes, with white 101 fails.
      // The output pair has no such rule, so its first level may exceed its second.
      if (!(l.input_black + 2 <= l.input_white)) {
        throw_general("The input white must lie at least 2 levels above the input black.");
      }
    }
    if (entry.has(char_id("Otpt"))) pair(char_id("Otpt"), l.output_black, l.output_white);
    if (entry.has(char_id("Gmm "))) l.gamma = in_range(entry, char_id("Gmm "), 0.1, 9.99, "gamma");
  }
}

void read_hue_saturation(const Descriptor& d, HueSaturationParams& p) {
  // Tested before the early return, so a true flag fails even when no "Adjs" list is sent.
  if (flag(d, char_id("Clrz"))) throw_general("Colorize is not available in this editor.");
  if (!d.has(char_id("Adjs"))) return;
  for (const Value& item : list_of_objects(d, char_id("Adjs")).items) {
    const Descriptor& entry = object_desc(item);
    if (entry.has(char_id("LclR"))) {
      throw_general("Hue/Saturation colour ranges are not available in this editor.");
    }
    if (entry.has(char_id("H   "))) p.hue = in_range(entry, char_id("H   "), -180, 180, "hue");
    if (entry.has(char_id("Strt"))) {
      p.saturation = in_range(entry, char_id("Strt"), -100, 100, "saturation");
    }
    if (entry.has(char_id("Lght"))) {
      p.lightness = in_range(entry, char_id("Lght"), -100, 100, "lightness");
    }
  }
}

void read_channel_mixer(const Descriptor& d, ChannelMixerParams& p) {
  if (flag(d, char_id("Mnch"))) throw_general("A monochrome Channel Mixer is not available.");
  const std::pair<TypeId, MixerRow*> rows[] = {
      {char_id("Rd  "), &p.red}, {char_id("Grn "), &p.green}, {char_id("Bl  "), &p.blue}};
  // row is a copied pointer, so assigning through it changes p. A "Rd  " object holding only "Grn
  // " at 50 makes the red row 0, 50, 0, 0, while a row that is not sent keeps its values.
  for (auto [key, row] : rows) {
    if (!d.has(key)) continue;
    const Descriptor& m = *d.get_object(key).desc;
    auto part = [&](TypeId k) { return m.has(k) ? in_range(m, k, -200, 200, "mixer value") : 0.0; };
    *row = {part(char_id("Rd  ")), part(char_id("Grn ")), part(char_id("Bl  ")),
            part(char_id("Cnst"))};
  }
}

ObjectValue adjustment_object(const Adjustment& a) {
  return std::visit(
      [](const auto& p) -> ObjectValue {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, CurvesParams>) {
          return object(char_id("Crvs"), curves_object(p));
        } else if constexpr (std::is_same_v<T, LevelsParams>) {
          return object(char_id("Lvls"), levels_object(p));
        } else if constexpr (std::is_same_v<T, ExposureParams>) {
          Descriptor d;
          d.put(char_id("Exps"), p.exposure);
          d.put(char_id("Ofst"), p.offset);
          d.put(string_id("gammaCorrection"), p.gamma_correction);
          return object(char_id("Exps"), std::move(d));
        } else if constexpr (std::is_same_v<T, InvertParams>) {
          return object(char_id("Invr"), Descriptor{});
        } else if constexpr (std::is_same_v<T, HueSaturationParams>) {
          Descriptor master;
          master.put(char_id("H   "), std::int32_t(std::lround(p.hue)));
          master.put(char_id("Strt"), std::int32_t(std::lround(p.saturation)));
          master.put(char_id("Lght"), std::int32_t(std::lround(p.lightness)));
          Descriptor d;
          // Always false, since read_hue_saturation refuses a colorized layer.
          d.put(char_id("Clrz"), false);
          d.put(char_id("Adjs"), list(List{{object(char_id("Hst2"), std::move(master))}}));
          return object(char_id("HStr"), std::move(d));
        } else {
          // Channel Mixer has no test of its own. A further kind added to Adjustment would land
          // here and fail to compile unless it converts to ChannelMixerParams, so it needs its own
          // branch above.
          return object(char_id("ChnM"), mixer_object(p));
        }
      },
      a);
}

Layer& add_adjustment_layer(Document& doc, const std::string& base, Adjustment settings) {
  Layer layer;
  layer.name = doc.next_layer_name(base);
  layer.kind = LayerKind::AdjustmentLayer;
  layer.adjustment = std::move(settings);
  // The selection becomes the mask (masks are never changed in place: sharing is safe) and is
  // then gone, as the marching ants go in Photoshop.
  layer.mask = std::move(doc.selection);
  doc.selection.reset();
  return doc.add_above_active(std::move(layer));
}

// Layers are stored bottom to top, so the index is also the number of layers below the active one.
// Setting Curves passes it as it is, leaving the layer itself out of the measured composite;
// making Curves adds 1 to include the active layer, which will lie below the new one.
std::size_t active_index(const Document& doc) {
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (doc.layers[i].id == doc.active_layer_id) return i;
  }
  throw_no_such_element();
}

}  // namespace vireola::sim::actions
