// A document's selection and channels, and SolidColor. The rules (polygon rasterisation,
// combining, fill, alpha channels) are the model's: see src/sim/model/selection.h.
(function (global, sim, lib) {
  "use strict";

  var native = lib.documents;
  var constant = lib.constant;

  var SelectionType = lib.enumeration("SelectionType",
                                      ["REPLACE", "EXTEND", "DIMINISH", "INTERSECT"]);
  var ColorBlendMode = lib.enumeration("ColorBlendMode", [
    "BEHIND", "CLEAR", "COLOR", "COLORBURN", "COLORDODGE", "DARKEN", "DARKERCOLOR", "DIFFERENCE",
    "DISSOLVE", "DIVIDE", "EXCLUSION", "HARDLIGHT", "HARDMIX", "HUE", "LIGHTEN", "LIGHTERCOLOR",
    "LINEARBURN", "LINEARDODGE", "LINEARLIGHT", "LUMINOSITY", "MULTIPLY", "NORMAL", "OVERLAY",
    "PINLIGHT", "SATURATION", "SCREEN", "SOFTLIGHT", "SUBTRACT", "VIVIDLIGHT"]);
  var ChannelType = lib.enumeration("ChannelType",
                                    ["COMPONENT", "MASKEDAREA", "SELECTEDAREA", "SPOTCOLOR"]);

  function selectionTypeNumber(type, index) {
    if (type === undefined) return 0;
    var n = ["REPLACE", "EXTEND", "DIMINISH", "INTERSECT"].indexOf(
        lib.enumName(SelectionType, type));
    if (n < 0) lib.illegalArgument(index);
    return n;
  }

  function notModelled(what) {
    lib.fail(8800, "General Photoshop error occurred.\n- The simulated editor does not model " +
                   what + ".");
  }

  // SolidColor with its RGB values 0..255 (new colours are black).
  function level(v) {
    v = Number(v);
    if (!isFinite(v) || v < 0 || v > 255) lib.illegalArgument(1);
    return v;
  }
  function RGBColor() {
    var values = { red: 0, green: 0, blue: 0 };
    ["red", "green", "blue"].forEach(function (name) {
      Object.defineProperty(this, name, {
        enumerable: true,
        get: function () { return values[name]; },
        set: function (v) { values[name] = level(v); }
      });
    }, this);
  }
  Object.defineProperties(RGBColor.prototype, {
    typename: { value: "RGBColor" },
    hexValue: {
      get: function () {
        return [this.red, this.green, this.blue].map(function (v) {
          var h = Math.round(v).toString(16).toUpperCase();
          return h.length < 2 ? "0" + h : h;
        }).join("");
      }
    }
  });
  function SolidColor() {
    if (!(this instanceof SolidColor)) return new SolidColor();
    constant(this, "rgb", new RGBColor());
  }
  Object.defineProperty(SolidColor.prototype, "typename", { value: "SolidColor" });

  // Channels: the component channels first (Red, Green, Blue), then the alpha channels.
  var COMPONENTS = ["Red", "Green", "Blue"];
  function Channel(docId, alphaId, component) {
    Object.defineProperty(this, "__doc", { value: docId });
    Object.defineProperty(this, "__alpha", { value: alphaId });
    Object.defineProperty(this, "__component", { value: component });
  }
  Object.defineProperties(Channel.prototype, {
    typename: { value: "Channel" },
    name: {
      get: function () {
        if (this.__component) return this.__component;
        return native.channelName(this.__doc, this.__alpha);
      },
      set: function (v) {
        if (this.__component) notModelled("renaming a component channel");
        native.renameChannel(this.__doc, this.__alpha, String(v));
      }
    },
    kind: {
      get: function () {
        return this.__component ? ChannelType.COMPONENT : ChannelType.MASKEDAREA;
      }
    }
  });
  Channel.prototype.remove = function () {
    if (this.__component) notModelled("removing a component channel");
    native.removeChannel(this.__doc, this.__alpha);
  };
  function alphaId(channel, index) {
    if (!(channel instanceof Channel) || channel.__component) lib.illegalArgument(index);
    return channel.__alpha;
  }

  var Channels = {
    typename: "Channels",
    add: function () { return new Channel(this.__doc, native.addChannel(this.__doc)); },
    getByName: function (name) {
      name = String(name);
      if (COMPONENTS.indexOf(name) >= 0) return new Channel(this.__doc, 0, name);
      return new Channel(this.__doc, native.channelByName(this.__doc, name));
    }
  };
  function channels(docId) {
    var items = COMPONENTS.map(function (n) { return new Channel(docId, 0, n); });
    native.channelIds(docId).forEach(function (id) { items.push(new Channel(docId, id)); });
    var c = lib.collection(Channels, items);
    Object.defineProperty(c, "__doc", { value: docId });
    return c;
  }

  function Selection(docId) { Object.defineProperty(this, "__doc", { value: docId }); }
  Object.defineProperties(Selection.prototype, {
    typename: { value: "Selection" },
    bounds: { get: function () { return native.selectionBounds(this.__doc).map(lib.px); } }
  });
  Selection.prototype.select = function (region, type, feather, antiAlias) {
    if (!region || typeof region.length !== "number") lib.illegalArgument(1);
    var flat = [];
    for (var i = 0; i < region.length; i++) {
      var p = region[i];
      if (!p || p.length !== 2) lib.illegalArgument(1);
      flat.push(lib.pixels(p[0], 1), lib.pixels(p[1], 1));
    }
    var t = selectionTypeNumber(type, 2);
    if (feather !== undefined && Number(feather) !== 0) notModelled("feathered selections");
    void antiAlias;  // no anti-aliasing: every pixel is in or out
    native.selectPolygon(this.__doc, flat, t);
  };
  Selection.prototype.selectAll = function () { native.selectAll(this.__doc); };
  Selection.prototype.deselect = function () { native.deselect(this.__doc); };
  Selection.prototype.fill = function (fillType, mode, opacity, preserveTransparency) {
    if (!(fillType instanceof SolidColor)) notModelled("filling with anything but a SolidColor");
    if (mode !== undefined && mode !== ColorBlendMode.NORMAL) notModelled("fill modes but NORMAL");
    if (preserveTransparency) notModelled("fills that preserve transparency");
    var o = opacity === undefined ? 100 : Number(opacity);
    if (!isFinite(o) || o < 1 || o > 100) lib.illegalArgument(3);
    native.fillSelection(this.__doc, fillType.rgb.red, fillType.rgb.green, fillType.rgb.blue, o);
  };
  Selection.prototype.store = function (into, combination) {
    native.storeSelection(this.__doc, alphaId(into, 1), selectionTypeNumber(combination, 2));
  };
  Selection.prototype.load = function (from, combination, inverting) {
    native.loadSelection(this.__doc, alphaId(from, 1), selectionTypeNumber(combination, 2),
                         !!inverting);
  };

  Object.defineProperties(lib.dom.Document.prototype, {
    selection: {
      get: function () {
        sim.checkDocument(this.__id);
        return new Selection(this.__id);
      }
    },
    channels: {
      get: function () {
        sim.checkDocument(this.__id);
        return channels(this.__id);
      }
    }
  });

  constant(global, "SolidColor", SolidColor);
  constant(global, "SelectionType", SelectionType);
  constant(global, "ColorBlendMode", ColorBlendMode);
  constant(global, "ChannelType", ChannelType);
})(this, __sim, __lib);
