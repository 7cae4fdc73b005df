#include "sim/dom/dom_bridge.h"

#include <QJSEngine>
#include <type_traits>

#include "sim/actions/dispatch.h"
#include "sim/dom/action_values.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim {

DomBridge::DomBridge(Model& model, QString version) : model_(model), version_(std::move(version)) {}

template <class Fn>
auto DomBridge::guarded(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  try {
    return fn();
  } catch (const ScriptError& e) {
    QJSEngine* engine = qjsEngine(this);
    QJSValue error =
        engine->newErrorObject(QJSValue::GenericError, QString::fromStdString(e.what()));
    error.setProperty(QStringLiteral("number"), e.number());
    engine->throwError(error);
    if constexpr (!std::is_void_v<R>) return R{};
  }
}

QVariantList DomBridge::documentIds() const {
  QVariantList ids;
  for (int id : model_.document_ids()) ids.push_back(id);
  return ids;
}

void DomBridge::checkDocument(int id) {
  guarded([&] { model_.document(id); });
}

QString DomBridge::documentName(int id) {
  return guarded([&] { return QString::fromStdString(model_.document(id).name); });
}

int DomBridge::activeDocumentId() {
  return guarded([&] { return model_.active_id(); });
}

void DomBridge::closeDocument(int id, const QString& save_option) {
  guarded([&] {
    model_.document(id);
    // Only discarding is modelled: saving needs the Save dialog, which this build lacks.
    if (save_option != QLatin1String("SaveOptions.DONOTSAVECHANGES")) {
      throw_general(
          "The simulated editor closes documents only with "
          "SaveOptions.DONOTSAVECHANGES.");
    }
    model_.close(id);
  });
}

QVariantList DomBridge::layerIds(int doc_id) {
  return guarded([&] {
    QVariantList ids;
    const auto& layers = model_.document(doc_id).layers;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) ids.push_back(it->id);
    return ids;
  });
}

int DomBridge::layerByName(int doc_id, const QString& name) {
  return guarded([&] { return model_.document(doc_id).layer_by_name(name.toStdString()).id; });
}

QString DomBridge::layerName(int doc_id, int layer_id) {
  return guarded([&] {
    const Layer* layer = model_.document(doc_id).find_layer(layer_id);
    if (!layer) throw_no_such_element();
    return QString::fromStdString(layer->name);
  });
}

void DomBridge::togglePalettes() { model_.toggle_palettes(); }

double DomBridge::stringId(const QString& name) {
  return double(actions::string_id(name.toStdString()));
}

QString DomBridge::toStringId(double id) {
  return QString::fromStdString(actions::to_string_id(actions::TypeId(id)));
}

QJSValue DomBridge::executeAction(double event, const QJSValue& descriptor, int mode) {
  return guarded([&] {
    actions::ActionContext ctx{model_, actions::DialogMode(mode ? mode : model_.display_dialogs())};
    actions::Descriptor result =
        actions::execute_action(ctx, actions::TypeId(event), descriptor_from_js(descriptor));
    return descriptor_to_js(*qjsEngine(this), result);
  });
}

QJSValue DomBridge::executeActionGet(const QJSValue& reference) {
  return guarded([&] {
    actions::ActionContext ctx{model_, actions::DialogMode(model_.display_dialogs())};
    actions::Descriptor result = actions::execute_action_get(ctx, reference_from_js(reference));
    return descriptor_to_js(*qjsEngine(this), result);
  });
}

}  // namespace vireola::sim
