#include "sim/actions/type_ids.h"

#include <map>
#include <mutex>
#include <utility>

namespace vireola::sim::actions {
namespace {

// Pairs of char ID and string ID. Where one char ID carries two string IDs both are listed, the
// canonical one (the reverse lookup's answer) first.
constexpr std::pair<const char*, const char*> KNOWN[] = {
    // events
    {"Mk  ", "make"},
    {"setd", "set"},
    {"slct", "select"},
    {"Dlt ", "delete"},
    {"CpyM", "copyMerged"},
    {"past", "paste"},
    {"AppI", "applyImageEvent"},
    {"Fl  ", "fill"},
    {"Rset", "reset"},
    {"save", "save"},
    {"Opn ", "open"},
    {"Cls ", "close"},
    {"FltI", "flattenImage"},
    // keys
    {"null", "null"},
    {"null", "target"},
    {"T   ", "to"},
    {"Usng", "using"},
    {"Type", "type"},
    {"Md  ", "mode"},
    {"Clr ", "color"},
    {"Chnl", "channel"},
    {"Crv ", "curve"},
    {"Hrzn", "horizontal"},
    {"Vrtc", "vertical"},
    {"Adjs", "adjustment"},
    {"Auto", "auto"},
    {"AuCo", "autoContrast"},
    {"BlcC", "blackClip"},
    {"WhtC", "whiteClip"},
    {"Exps", "exposure"},
    {"Ofst", "offset"},
    {"Clrz", "colorize"},
    {"H   ", "hue"},
    {"Strt", "saturation"},
    {"Strt", "start"},
    {"Lght", "lightness"},
    {"MkVs", "makeVisible"},
    {"Nw  ", "new"},
    {"At  ", "at"},
    {"With", "with"},
    {"Clcl", "calculation"},
    {"Clcl", "calculations"},
    {"Invr", "invert"},
    {"PrsT", "preserveTransparency"},
    {"As  ", "as"},
    {"In  ", "in"},
    {"In  ", "stampIn"},
    {"LwCs", "lowerCase"},
    {"EmbP", "embedProfiles"},
    {"fsel", "selection"},
    {"Nm  ", "name"},
    {"Vsbl", "visible"},
    {"Opct", "opacity"},
    // classes
    {"AdjL", "adjustmentLayer"},
    {"Lyr ", "layer"},
    {"Dcmn", "document"},
    {"capp", "application"},
    {"Crvs", "curves"},
    {"CrvA", "curvesAdjustment"},
    {"Pnt ", "paint"},
    {"Pnt ", "point"},
    {"HStr", "hueSaturation"},
    {"Hst2", "hueSatAdjustmentV2"},
    {"ChnM", "channelMixer"},
    {"ChMx", "channelMatrix"},
    {"Lvls", "levels"},
    {"Pht3", "photoshop35Format"},
    // enumerations and their values
    {"Ordn", "ordinal"},
    {"Trgt", "targetEnum"},
    {"Al  ", "allEnum"},
    {"None", "none"},
    {"Cmps", "composite"},
    {"RGB ", "RGB"},
    {"Msk ", "mask"},
    {"Rd  ", "red"},
    {"Grn ", "grain"},
    {"Grn ", "green"},
    {"Bl  ", "blue"},
    {"BlnM", "blendMode"},
    {"Nrml", "normal"},
    {"Lmns", "luminosity"},
    {"FlCn", "fillContents"},
    {"Wht ", "white"},
    {"Blck", "black"},
    {"Gry ", "gray"},
    {"UsrM", "userMaskEnabled"},
    {"UsrM", "userMaskOptions"},
    {"RvlA", "revealAll"},
    {"Clcn", "calculationType"},
    {"Drkn", "darken"},
    {"Drkn", "darkness"},
    {"Scrn", "screen"},
    // units
    {"#Prc", "percentUnit"},
    {"#Pxl", "pixelsUnit"},
};

// IDs given to string IDs without a char ID start here: below every char ID, whose bytes are
// all printable, and clear of the small numbers scripts might use as plain values.
constexpr TypeId FIRST_RUNTIME_ID = 3000;

struct Table {
  std::mutex mutex;
  std::map<std::string, TypeId, std::less<>> by_name;
  std::map<TypeId, std::string> canonical;
  TypeId next = FIRST_RUNTIME_ID;

  Table() {
    for (const auto& [four, name] : KNOWN) {
      const TypeId id = char_id(std::string_view(four, 4));
      by_name.emplace(name, id);
      canonical.emplace(id, name);  // the first listed stays canonical
    }
  }
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

bool is_char_id(TypeId id) {
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned c = (id >> shift) & 0xFFu;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

TypeId string_id(std::string_view name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.by_name.find(name); it != t.by_name.end()) return it->second;
  const TypeId id = t.next++;
  t.by_name.emplace(std::string(name), id);
  t.canonical.emplace(id, std::string(name));
  return id;
}

std::string to_string_id(TypeId id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.canonical.find(id);
  return it == t.canonical.end() ? std::string() : it->second;
}

std::string to_char_id(TypeId id) {
  if (!is_char_id(id)) return {};
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((id >> (24 - 8 * i)) & 0xFFu);
  return s;
}

std::string describe(TypeId id) {
  if (std::string s = to_string_id(id); !s.empty()) return s;
  if (std::string c = to_char_id(id); !c.empty()) return "'" + c + "'";
  return std::to_string(id);
}

}  // namespace vireola::sim::actions
