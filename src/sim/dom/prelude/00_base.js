// Helpers shared by the prelude's files (the `lib` object each file receives). The prelude is a
// set of files evaluated in the order of their names, each as
//   (function (global, sim, lib) { ... })(this, __sim, __lib);
// and the loader removes __sim and __lib afterwards, so scripts reach neither the native API nor
// these helpers.
(function (global, sim, lib) {
  "use strict";

  function Enumerated(type, name) {
    this.__type = type;
    this.__name = name;
    Object.freeze(this);
  }
  Enumerated.prototype.toString = function () { return this.__type + "." + this.__name; };

  lib.enumeration = function (type, names) {
    var e = {};
    for (var i = 0; i < names.length; i++) e[names[i]] = new Enumerated(type, names[i]);
    return Object.freeze(e);
  };

  // The name of `value` when it is one of `enumeration`'s constants, else undefined.
  lib.enumName = function (enumeration, value) {
    for (var name in enumeration) {
      if (enumeration[name] === value) return name;
    }
    return undefined;
  };

  lib.constant = function (target, name, value) {
    Object.defineProperty(target, name, { value: value, enumerable: true });
  };

  // An array-like, read-only view of a collection's items at the moment of access.
  lib.collection = function (proto, items) {
    var c = Object.create(proto);
    for (var i = 0; i < items.length; i++) lib.constant(c, i, items[i]);
    Object.defineProperty(c, "length", { value: items.length });
    return c;
  };

  // A Photoshop-style error: `number` and `message`, as scripts catch them.
  lib.fail = function (number, message) {
    var e = new Error(message);
    e.number = number;
    throw e;
  };

  lib.illegalArgument = function (index) {
    lib.fail(1220, "Illegal argument - argument " + index);
  };
})(this, __sim, __lib);
