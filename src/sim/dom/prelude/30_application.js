// Photoshop's scripting objects: thin wrappers over the native document model. Collections are
// read anew on every access, as Photoshop's are live.
(function (global, sim, lib) {
  "use strict";

  var constant = lib.constant;
  var collection = lib.collection;

  function ArtLayer(docId, layerId) {
    Object.defineProperty(this, "__doc", { value: docId });
    Object.defineProperty(this, "__layer", { value: layerId });
  }
  Object.defineProperties(ArtLayer.prototype, {
    typename: { value: "ArtLayer" },
    name: { get: function () { return sim.layerName(this.__doc, this.__layer); } }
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
    artLayers: { get: function () { sim.checkDocument(this.__id); return artLayers(this.__id); } }
  });
  Document.prototype.close = function (saving) {
    sim.closeDocument(this.__id, saving === undefined ? "" : String(saving));
  };

  var Documents = { typename: "Documents" };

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
    togglePalettes: { value: function () { sim.togglePalettes(); } }
  });
  for (var f in lib.actionFunctions) constant(app, f, lib.actionFunctions[f]);

  constant(global, "app", app);
  // Later files of the prelude add members to these.
  lib.ArtLayer = ArtLayer;
  lib.Document = Document;
  lib.app = app;
  constant(global, "SaveOptions",
           lib.enumeration("SaveOptions", ["DONOTSAVECHANGES", "PROMPTTOSAVECHANGES",
                                           "SAVECHANGES"]));
})(this, __sim, __lib);
