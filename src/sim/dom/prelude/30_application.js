// Photoshop's scripting objects: thin wrappers over the native document model. Collections are
// read anew on every access, as Photoshop's are live.
(function (global, sim, lib) {
  "use strict";

  var constant = lib.constant;
  var collection = lib.collection;
  var enumeration = lib.enumeration;

  var DocumentMode = enumeration("DocumentMode", [
    "BITMAP", "CMYK", "DUOTONE", "GRAYSCALE", "INDEXEDCOLOR", "LAB", "MULTICHANNEL", "RGB"]);
  var BitsPerChannelType = enumeration("BitsPerChannelType",
                                       ["ONE", "EIGHT", "SIXTEEN", "THIRTYTWO"]);
  var BITS = { ONE: 1, EIGHT: 8, SIXTEEN: 16, THIRTYTWO: 32 };
  var ColorProfile = enumeration("ColorProfile", ["CUSTOM", "NONE", "WORKING"]);
  var PurgeTarget = enumeration("PurgeTarget",
                                ["ALLCACHES", "CLIPBOARDCACHE", "HISTORYCACHES", "UNDOCACHES"]);
  var DialogModes = lib.DialogModes;

  // The enumeration constant `value` must be, or an illegal-argument error.
  function member(enumeration, value) {
    var name = lib.enumName(enumeration, value);
    if (name === undefined) lib.illegalArgument(1);
    return name;
  }

  function ArtLayer(docId, layerId) {
    Object.defineProperty(this, "__doc", { value: docId });
    Object.defineProperty(this, "__layer", { value: layerId });
  }
  Object.defineProperties(ArtLayer.prototype, {
    typename: { value: "ArtLayer" },
    // Configurable: later files give it a setter (42_layers.js).
    name: { get: function () { return sim.layerName(this.__doc, this.__layer); },
            configurable: true }
  });

  var ArtLayers = {
    typename: "ArtLayers",
    getByName: function (name) {
      return new ArtLayer(this.__doc, sim.layerByName(this.__doc, String(name)));
    }
  };

  function artLayers(docId) {
    var c = collection(ArtLayers, sim.layerIds(docId).map(function (id) {
      return new ArtLayer(docId, id);
    }));
    Object.defineProperty(c, "__doc", { value: docId });
    return c;
  }

  function Document(id) {
    Object.defineProperty(this, "__id", { value: id });
  }
  Object.defineProperties(Document.prototype, {
    typename: { value: "Document" },
    id: { get: function () { sim.checkDocument(this.__id); return this.__id; } },
    name: { get: function () { return sim.documentName(this.__id); } },
    artLayers: { get: function () { sim.checkDocument(this.__id); return artLayers(this.__id); } },
    mode: { get: function () { return DocumentMode[sim.documentMode(this.__id)]; } },
    bitsPerChannel: {
      get: function () {
        var bits = sim.bitsPerChannel(this.__id);
        for (var name in BITS) {
          if (BITS[name] === bits) return BitsPerChannelType[name];
        }
        return undefined;
      },
      set: function (value) {
        sim.setBitsPerChannel(this.__id, BITS[member(BitsPerChannelType, value)]);
      }
    },
    colorProfileName: { get: function () { return sim.colorProfileName(this.__id); } },
    colorProfileType: {
      get: function () { return ColorProfile[sim.colorProfileType(this.__id)]; },
      set: function (value) { sim.setColorProfileType(this.__id, member(ColorProfile, value)); }
    }
  });
  Document.prototype.close = function (saving) {
    sim.closeDocument(this.__id, saving === undefined ? "" : String(saving));
  };
  Document.prototype.flatten = function () { sim.flatten(this.__id); };

  var Documents = { typename: "Documents" };

  var preferences = {};
  Object.defineProperties(preferences, {
    typename: { value: "Preferences" },
    numberOfHistoryStates: {
      get: function () { return sim.historyStates(); },
      set: function (n) {
        if (typeof n !== "number" || Math.floor(n) !== n || n < 1 || n > 1000) {
          lib.illegalArgument(1);
        }
        sim.setHistoryStates(n);
      }
    }
  });

  var app = {};
  Object.defineProperties(app, {
    typename: { value: "Application" },
    version: { get: function () { return sim.version(); } },
    documents: {
      get: function () {
        return collection(Documents, sim.documentIds().map(function (id) {
          return new Document(id);
        }));
      }
    },
    activeDocument: { get: function () { return new Document(sim.activeDocumentId()); } },
    togglePalettes: { value: function () { sim.togglePalettes(); } },
    currentTool: {
      get: function () { return sim.currentTool(); },
      set: function (id) { sim.setCurrentTool(String(id)); }
    },
    displayDialogs: {
      get: function () {
        return [undefined, DialogModes.ALL, DialogModes.ERROR, DialogModes.NO][sim.displayDialogs()];
      },
      set: function (mode) {
        member(DialogModes, mode);
        sim.setDisplayDialogs(lib.dialogModeNumber(mode));
      }
    },
    preferences: { get: function () { return preferences; } },
    // The editor keeps no caches: purging checks its target and changes nothing.
    purge: { value: function (target) { member(PurgeTarget, target); } },
    getCustomOptions: {
      value: function (key) { return lib.wrapDescriptor(sim.getCustomOptions(String(key))); }
    },
    putCustomOptions: {
      value: function (key, desc, persistent) {
        if (!(desc instanceof lib.ActionDescriptor)) lib.illegalArgument(2);
        sim.putCustomOptions(String(key), desc.__items, persistent === undefined || !!persistent);
      }
    },
    eraseCustomOptions: { value: function (key) { sim.eraseCustomOptions(String(key)); } }
  });
  for (var f in lib.actionFunctions) constant(app, f, lib.actionFunctions[f]);

  // For the prelude's later files, which add members to these objects.
  lib.dom = { app: app, Document: Document, ArtLayer: ArtLayer, ArtLayers: ArtLayers };

  constant(global, "app", app);
  // Later files of the prelude add members to these.
  lib.ArtLayer = ArtLayer;
  lib.Document = Document;
  lib.app = app;
  constant(global, "SaveOptions",
           enumeration("SaveOptions", ["DONOTSAVECHANGES", "PROMPTTOSAVECHANGES",
                                       "SAVECHANGES"]));
  constant(global, "DocumentMode", DocumentMode);
  constant(global, "BitsPerChannelType", BitsPerChannelType);
  constant(global, "ColorProfile", ColorProfile);
  constant(global, "PurgeTarget", PurgeTarget);
})(this, __sim, __lib);
