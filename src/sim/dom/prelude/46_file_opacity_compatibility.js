// A document's file (fullName), a layer's opacity and the preference for PSD and PSB file
// compatibility (QueryStateType).
(function (global, sim, lib) {
  "use strict";

  var native = lib.documents;
  var dom = lib.dom;

  var QueryStateType = lib.enumeration("QueryStateType", ["ALWAYS", "ASK", "NEVER"]);
  lib.constant(global, "QueryStateType", QueryStateType);

  // Error 8103 for a document that was never saved, as Photoshop's.
  Object.defineProperty(dom.Document.prototype, "fullName", {
    get: function () { return new global.File(sim.documentFile(this.__id)); }
  });

  Object.defineProperty(dom.ArtLayer.prototype, "opacity", {
    get: function () { return native.layerOpacity(this.__doc, this.__layer); },
    set: function (v) {
      if (typeof v !== "number" || !isFinite(v)) lib.illegalArgument(1);
      native.setLayerOpacity(this.__doc, this.__layer, v);
    }
  });

  Object.defineProperty(dom.app.preferences, "maximizeCompatibility", {
    get: function () { return QueryStateType[sim.maximizeCompatibility()]; },
    set: function (v) {
      var name = lib.enumName(QueryStateType, v);
      if (name === undefined) lib.illegalArgument(1);
      sim.setMaximizeCompatibility(name);
    }
  });
})(this, __sim, __lib);
