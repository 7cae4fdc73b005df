#pragma once
// The native side of the prelude's selection, channels, colour samplers and layer edits
// (prelude/40_selection.js, 41_color_samplers.js, 42_layers.js), over the document model's
// rules (model/selection.h, color_samplers.h, layer_edits.h). Lives on the editor's thread;
// model failures become script errors.

#include <QObject>
#include <QString>
#include <QVariantList>

namespace vireola::sim {

class Model;

class DocumentBridge : public QObject {
  Q_OBJECT
 public:
  explicit DocumentBridge(Model& model);

  // [width, height, resolution]
  Q_INVOKABLE QVariantList documentSize(int doc);

  // Selection. `points` is x0, y0, x1, y1, ...; `type` 0 replace, 1 extend, 2 diminish,
  // 3 intersect.
  Q_INVOKABLE void selectPolygon(int doc, const QVariantList& points, int type);
  Q_INVOKABLE void selectAll(int doc);
  Q_INVOKABLE void deselect(int doc);
  Q_INVOKABLE QVariantList selectionBounds(int doc);  // [left, top, right, bottom]
  Q_INVOKABLE void fillSelection(int doc, double red, double green, double blue, double opacity);
  Q_INVOKABLE void storeSelection(int doc, int channel, int type);
  Q_INVOKABLE void loadSelection(int doc, int channel, int type, bool invert);

  // Alpha channels by id.
  Q_INVOKABLE QVariantList channelIds(int doc);
  Q_INVOKABLE int addChannel(int doc);
  Q_INVOKABLE int channelByName(int doc, const QString& name);
  Q_INVOKABLE QString channelName(int doc, int channel);
  Q_INVOKABLE void renameChannel(int doc, int channel, const QString& name);
  Q_INVOKABLE void removeChannel(int doc, int channel);

  // Colour samplers by id.
  Q_INVOKABLE QVariantList samplerIds(int doc);
  Q_INVOKABLE int addSampler(int doc, double x, double y);
  Q_INVOKABLE QVariantList samplerPosition(int doc, int sampler);  // [x, y]
  Q_INVOKABLE void removeSampler(int doc, int sampler);

  // Layers by id.
  Q_INVOKABLE int addLayer(int doc);
  Q_INVOKABLE void removeLayer(int doc, int layer);
  Q_INVOKABLE int activeLayer(int doc);
  Q_INVOKABLE void setActiveLayer(int doc, int layer);
  Q_INVOKABLE void renameLayer(int doc, int layer, const QString& name);
  Q_INVOKABLE bool layerVisible(int doc, int layer);
  Q_INVOKABLE void setLayerVisible(int doc, int layer, bool visible);
  Q_INVOKABLE bool isBackgroundLayer(int doc, int layer);
  // Percent, 0..100; the Background's cannot be changed (error 8800), another value is an
  // illegal argument.
  Q_INVOKABLE double layerOpacity(int doc, int layer);
  Q_INVOKABLE void setLayerOpacity(int doc, int layer, double opacity);

  // History states by id (model/history.h) and crop (model/crop.h).
  Q_INVOKABLE int currentHistoryState(int doc);
  Q_INVOKABLE void restoreHistoryState(int doc, int state);
  Q_INVOKABLE void crop(int doc, int left, int top, int right, int bottom);

  // app.runMenuItem: the menu commands this editor knows; any other fails.
  Q_INVOKABLE void runMenuItem(double id);

 private:
  template <class Fn>
  auto guarded(Fn&& fn) -> decltype(fn());

  Model& model_;
};

}  // namespace vireola::sim
