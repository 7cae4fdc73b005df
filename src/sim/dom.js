// Photoshop's scripting objects in the simulated editor: thin wrappers over the native document
// model. Collections are read anew on every access, as Photoshop's are live. Loaded once into
// each script engine; the native API is reachable only from here.
(function (global, sim) {
  "use strict";

  function Enumerated(type, name) {
    this.__type = type;
    this.__name = name;
    Object.freeze(this);
  }
  Enumerated.prototype.toString = function () { return this.__type + "." + this.__name; };

  function enumeration(type, names) {
    var e = {};
    for (var i = 0; i < names.length; i++) e[names[i]] = new Enumerated(type, names[i]);
    return Object.freeze(e);
  }

  function constant(target, name, value) {
    Object.defineProperty(target, name, { value: value, enumerable: true });
  }

  // An array-like, read-only view of a collection's items at the moment of access.
  function collection(proto, items) {
    var c = Object.create(proto);
    for (var i = 0; i < items.length; i++) constant(c, i, items[i]);
    Object.defineProperty(c, "length", { value: items.length });
    return c;
  }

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

  constant(global, "app", app);
  constant(global, "SaveOptions",
           enumeration("SaveOptions", ["DONOTSAVECHANGES", "PROMPTTOSAVECHANGES", "SAVECHANGES"]));
})(this, __sim);
delete this.__sim;
