// History states (src/sim/model/history.h) and cropping (src/sim/model/crop.h).
(function (global, sim, lib) {
  "use strict";

  var native = lib.documents;

  function HistoryState(docId, id) {
    Object.defineProperty(this, "__doc", { value: docId });
    Object.defineProperty(this, "__state", { value: id });
  }
  Object.defineProperties(HistoryState.prototype, {
    typename: { value: "HistoryState" },
    name: { get: function () { return "State " + this.__state; } },
    snapshot: { value: false }
  });

  Object.defineProperty(lib.dom.Document.prototype, "activeHistoryState", {
    get: function () { return new HistoryState(this.__id, native.currentHistoryState(this.__id)); },
    set: function (state) {
      if (!(state instanceof HistoryState) || state.__doc !== this.__id) lib.illegalArgument(1);
      native.restoreHistoryState(this.__id, state.__state);
    }
  });

  // Bounds [left, top, right, bottom] in pixels (Numbers or UnitValues), rounded to whole
  // pixels; no rotation and no resampling.
  lib.dom.Document.prototype.crop = function (bounds, angle, width, height) {
    if (!bounds || bounds.length !== 4) lib.illegalArgument(1);
    if ((angle !== undefined && Number(angle) !== 0) || width !== undefined ||
        height !== undefined) {
      lib.fail(8800, "General Photoshop error occurred.\n- The simulated editor does not model " +
                     "rotated or resampled crops.");
    }
    var px = [];
    for (var i = 0; i < 4; i++) px.push(Math.round(lib.pixels(bounds[i], 1)));
    native.crop(this.__id, px[0], px[1], px[2], px[3]);
  };
})(this, __sim, __lib);
