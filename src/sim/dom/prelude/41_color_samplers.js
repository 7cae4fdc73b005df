// A document's colour samplers (src/sim/model/color_samplers.h): `colorSamplers` lists them in
// the order they were placed; a position is two UnitValues in pixels.
(function (global, sim, lib) {
  "use strict";

  var native = lib.documents;

  function ColorSampler(docId, id) {
    Object.defineProperty(this, "__doc", { value: docId });
    Object.defineProperty(this, "__id", { value: id });
  }
  Object.defineProperties(ColorSampler.prototype, {
    typename: { value: "ColorSampler" },
    position: {
      get: function () { return native.samplerPosition(this.__doc, this.__id).map(lib.px); }
    }
  });
  ColorSampler.prototype.remove = function () { native.removeSampler(this.__doc, this.__id); };

  var ColorSamplers = {
    typename: "ColorSamplers",
    add: function (position) {
      if (!position || position.length !== 2) lib.illegalArgument(1);
      var x = lib.pixels(position[0], 1), y = lib.pixels(position[1], 1);
      return new ColorSampler(this.__doc, native.addSampler(this.__doc, x, y));
    },
    removeAll: function () {
      var doc = this.__doc;
      native.samplerIds(doc).forEach(function (id) { native.removeSampler(doc, id); });
    }
  };

  Object.defineProperty(lib.dom.Document.prototype, "colorSamplers", {
    get: function () {
      var docId = this.__id;
      var c = lib.collection(ColorSamplers, native.samplerIds(docId).map(function (id) {
        return new ColorSampler(docId, id);
      }));
      Object.defineProperty(c, "__doc", { value: docId });
      return c;
    }
  });
})(this, __sim, __lib);
