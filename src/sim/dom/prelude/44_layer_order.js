// Where layers stand: ArtLayer.move, Document.backgroundLayer, and app.refresh.
(function (global, sim, lib) {
  "use strict";

  var ElementPlacement = lib.enumeration("ElementPlacement", [
    "INSIDE", "PLACEATBEGINNING", "PLACEATEND", "PLACEBEFORE", "PLACEAFTER"]);
  lib.constant(global, "ElementPlacement", ElementPlacement);

  // Only PLACEBEFORE (directly above) and PLACEAFTER (directly below) place an art layer
  // relative to another one.
  lib.ArtLayer.prototype.move = function (relativeObject, insertionLocation) {
    if (!(relativeObject instanceof lib.ArtLayer) || relativeObject.__doc !== this.__doc) {
      lib.illegalArgument(1);
    }
    var where = lib.enumName(ElementPlacement, insertionLocation);
    if (where !== "PLACEBEFORE" && where !== "PLACEAFTER") lib.illegalArgument(2);
    sim.moveLayer(this.__doc, this.__layer, relativeObject.__layer, where);
  };

  Object.defineProperty(lib.Document.prototype, "backgroundLayer", {
    get: function () { return new lib.ArtLayer(this.__id, sim.backgroundLayerId(this.__id)); }
  });

  // The editor window redraws after every call, so there is nothing left to wait for.
  Object.defineProperty(lib.app, "refresh", { value: function () {}, enumerable: true });
})(this, __sim, __lib);
