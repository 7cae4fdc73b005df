// Layer edits (src/sim/model/layer_edits.h), the active layer, the document's size and
// resolution, and the menu commands this editor knows.
(function (global, sim, lib) {
  "use strict";

  var native = lib.documents;
  var dom = lib.dom;

  Object.defineProperties(dom.ArtLayer.prototype, {
    name: {
      get: function () { return sim.layerName(this.__doc, this.__layer); },
      set: function (v) { native.renameLayer(this.__doc, this.__layer, String(v)); }
    },
    visible: {
      get: function () { return native.layerVisible(this.__doc, this.__layer); },
      set: function (v) { native.setLayerVisible(this.__doc, this.__layer, !!v); }
    },
    isBackgroundLayer: {
      get: function () { return native.isBackgroundLayer(this.__doc, this.__layer); }
    }
  });
  dom.ArtLayer.prototype.remove = function () { native.removeLayer(this.__doc, this.__layer); };

  dom.ArtLayers.add = function () {
    return new dom.ArtLayer(this.__doc, native.addLayer(this.__doc));
  };

  function size(doc, i) { return native.documentSize(doc.__id)[i]; }
  Object.defineProperties(dom.Document.prototype, {
    activeLayer: {
      get: function () { return new dom.ArtLayer(this.__id, native.activeLayer(this.__id)); },
      set: function (layer) {
        if (!(layer instanceof dom.ArtLayer) || layer.__doc !== this.__id) {
          lib.illegalArgument(1);
        }
        native.setActiveLayer(this.__id, layer.__layer);
      }
    },
    width: { get: function () { return lib.px(size(this, 0)); } },
    height: { get: function () { return lib.px(size(this, 1)); } },
    resolution: { get: function () { return size(this, 2); } }
  });

  lib.constant(dom.app, "runMenuItem", function (id) {
    if (typeof id !== "number") lib.illegalArgument(1);
    native.runMenuItem(id);
  });
})(this, __sim, __lib);
