/*
 * Gives scripts their selection, channel, colour sampler, layer, history and crop operations on a
 * document. Scripts hold only numeric ids: a call that names a document looks it up again in the
 * model, passes it to the model function that does the work, and returns plain numbers, text or
 * lists. No pointer into a document is kept between calls, so an id that has gone stale is found
 * out at the next lookup. All the bodies run through guarded, so a failure in the model reaches
 * the script as an error.
 */
#include "sim/dom/document_bridge.h"

#include <vector>

#include "sim/actions/type_ids.h"
#include "sim/dom/script_errors.h"
#include "sim/model/color_samplers.h"
#include "sim/model/crop.h"
#include "sim/model/history.h"
#include "sim/model/layer_edits.h"
#include "sim/model/model.h"
#include "sim/model/selection.h"

namespace vireola::sim {
namespace {

// Follows the numbering given for `type` in the header. Anything outside 1 to 3, not just 0, means
// replace.
SelectionType selection_type(int type) {
  switch (type) {
    case 1:
      return SelectionType::Extend;
    case 2:
      return SelectionType::Diminish;
    case 3:
      return SelectionType::Intersect;
    default:
      return SelectionType::Replace;
  }
}

// Turns the null of a failed lookup into the script error. The reference points into the
// document's own layer list, so callers read from it at once and do not keep it across an edit.
const Layer& layer_of(const Document& d, int layer) {
  const Layer* l = d.find_layer(layer);
  if (!l) throw_no_such_element();
  return *l;
}

}  // namespace

DocumentBridge::DocumentBridge(Model& model) : model_(model) {}

// A C++ exception must not unwind through the script engine, so a new method has to put its whole
// body in here, the document lookup included, because that lookup can throw. The callable's return
// type becomes the method's result.
template <class Fn>
auto DocumentBridge::guarded(Fn&& fn) -> decltype(fn()) {
  return rethrow_in_script(this, std::forward<Fn>(fn));
}

QVariantList DocumentBridge::documentSize(int doc) {
  return guarded([&] {
    const Document& d = model_.document(doc);
    return QVariantList{d.width, d.height, d.resolution};
  });
}

void DocumentBridge::selectPolygon(int doc, const QVariantList& points, int type) {
  guarded([&] {
    std::vector<Point> polygon;
    // Coordinates are taken in pairs, and the bound on i + 1 drops an unpaired last one: five
    // numbers give two points and the fifth is ignored. An empty list passes an empty polygon on
    // to select_polygon.
    for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
      polygon.push_back({points[i].toDouble(), points[i + 1].toDouble()});
    }
    select_polygon(model_.document(doc), polygon, selection_type(type));
  });
}

void DocumentBridge::selectAll(int doc) {
  guarded([&] { select_all(model_.document(doc)); });
}

void DocumentBridge::deselect(int doc) {
  // The qualifier is needed: inside this class a plain deselect would find the method itself and
  // hide the model's function.
  guarded([&] { sim::deselect(model_.document(doc)); });
}

QVariantList DocumentBridge::selectionBounds(int doc) {
  return guarded([&] {
    const PixelRect r = selection_bounds(model_.document(doc));
    return QVariantList{r.left, r.top, r.right, r.bottom};
  });
}

void DocumentBridge::fillSelection(int doc, double red, double green, double blue, double opacity) {
  guarded([&] { fill_selection(model_.document(doc), {red, green, blue}, opacity); });
}

void DocumentBridge::storeSelection(int doc, int channel, int type) {
  guarded([&] { store_selection(model_.document(doc), channel, selection_type(type)); });
}

void DocumentBridge::loadSelection(int doc, int channel, int type, bool invert) {
  guarded([&] { load_selection(model_.document(doc), channel, selection_type(type), invert); });
}

QVariantList DocumentBridge::channelIds(int doc) {
  return guarded([&] {
    QVariantList ids;
    // The ids come in the document's own channel order.
    for (const auto& c : model_.document(doc).channels) ids.push_back(c.id);
    return ids;
  });
}

int DocumentBridge::addChannel(int doc) {
  // Only the id goes back to the script; the new channel itself stays in the document.
  return guarded([&] { return add_channel(model_.document(doc)).id; });
}

int DocumentBridge::channelByName(int doc, const QString& name) {
  return guarded([&] { return channel_by_name(model_.document(doc), name.toStdString()).id; });
}

QString DocumentBridge::channelName(int doc, int channel) {
  return guarded(
      [&] { return QString::fromStdString(channel_by_id(model_.document(doc), channel).name); });
}

void DocumentBridge::renameChannel(int doc, int channel, const QString& name) {
  guarded([&] { rename_channel(model_.document(doc), channel, name.toStdString()); });
}

void DocumentBridge::removeChannel(int doc, int channel) {
  guarded([&] { remove_channel(model_.document(doc), channel); });
}

QVariantList DocumentBridge::samplerIds(int doc) {
  return guarded([&] {
    QVariantList ids;
    for (const auto& s : model_.document(doc).color_samplers) ids.push_back(s.id);
    return ids;
  });
}

int DocumentBridge::addSampler(int doc, double x, double y) {
  return guarded([&] { return add_color_sampler(model_.document(doc), x, y); });
}

QVariantList DocumentBridge::samplerPosition(int doc, int sampler) {
  return guarded([&] {
    const ColorSampler& s = color_sampler(model_.document(doc), sampler);
    return QVariantList{s.x, s.y};
  });
}

void DocumentBridge::removeSampler(int doc, int sampler) {
  guarded([&] { remove_color_sampler(model_.document(doc), sampler); });
}

int DocumentBridge::addLayer(int doc) {
  return guarded([&] { return add_pixel_layer(model_.document(doc)).id; });
}

void DocumentBridge::removeLayer(int doc, int layer) {
  guarded([&] { remove_layer(model_.document(doc), layer); });
}

int DocumentBridge::activeLayer(int doc) {
  return guarded([&] {
    const Document& d = model_.document(doc);
    // The stored id is looked up, not returned as it is. A document whose active id matches no
    // layer, such as the initial 0 when ids are handed out from 1, therefore raises an error
    // instead of giving the script an id that leads nowhere.
    return layer_of(d, d.active_layer_id).id;
  });
}

void DocumentBridge::setActiveLayer(int doc, int layer) {
  guarded([&] { set_active_layer(model_.document(doc), layer); });
}

void DocumentBridge::renameLayer(int doc, int layer, const QString& name) {
  guarded([&] { rename_layer(model_.document(doc), layer, name.toStdString()); });
}

bool DocumentBridge::layerVisible(int doc, int layer) {
  return guarded([&] { return layer_of(model_.document(doc), layer).visible; });
}

void DocumentBridge::setLayerVisible(int doc, int layer, bool visible) {
  guarded([&] { set_layer_visible(model_.document(doc), layer, visible); });
}

double DocumentBridge::layerOpacity(int doc, int layer) {
  return guarded([&] { return layer_of(model_.document(doc), layer).opacity; });
}

void DocumentBridge::setLayerOpacity(int doc, int layer, double opacity) {
  guarded([&] {
    Document& d = model_.document(doc);
    // The checks run in a fixed order: layer, range, then Background. Setting 150 on the
    // Background therefore reports the illegal argument, and setting 50 on it reports that its
    // opacity cannot be changed.
    Layer* l = d.find_layer(layer);
    if (!l) throw_no_such_element();
    // Written as a negated range so that NaN is refused as well; 0 and 100 are both accepted.
    if (!(opacity >= 0.0 && opacity <= 100.0))
      throw ScriptError(1220, "Illegal argument - argument 1");
    if (l->kind == LayerKind::Background) {
      throw_general("The opacity of the background layer cannot be changed.");
    }
    l->opacity = opacity;
    // The field is written directly here and not by a layer edit function, so this method has to
    // call touch itself, once all checks have passed.
    d.touch();
  });
}

bool DocumentBridge::isBackgroundLayer(int doc, int layer) {
  return guarded(
      [&] { return layer_of(model_.document(doc), layer).kind == LayerKind::Background; });
}

int DocumentBridge::currentHistoryState(int doc) {
  // The number of states is an application setting, so it comes from the model and not from the
  // document.
  return guarded(
      [&] { return current_history_state(model_.document(doc), model_.history_states()); });
}

void DocumentBridge::restoreHistoryState(int doc, int state) {
  guarded([&] { restore_history_state(model_.document(doc), state); });
}

void DocumentBridge::crop(int doc, int left, int top, int right, int bottom) {
  // Qualified for the same reason as deselect: the method's own name hides the model's function.
  guarded([&] { sim::crop(model_.document(doc), PixelRect{left, top, right, bottom}); });
}

void DocumentBridge::runMenuItem(double id) {
  guarded([&] {
    // The script passes a number, which is turned into its string ID so that the command can be
    // compared by name.
    const std::string name = actions::to_string_id(actions::TypeId(id));
    // The document window always shows the whole document, so fitting it changes nothing;
    // like Photoshop, the command needs an open document.
    if (name == "fitOnScreen" && !model_.documents().empty()) return;
    // Reached by an unknown command and also by fitOnScreen when no document is open; both get the
    // same message.
    throw_general("The command \"" + actions::describe(actions::TypeId(id)) +
                  "\" is not currently available.");
  });
}

}  // namespace vireola::sim
