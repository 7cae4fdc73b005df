// The Action Manager as scripts see it: type-ID functions, ActionDescriptor, ActionList,
// ActionReference, executeAction and executeActionGet. Values are kept in plain arrays that the
// native side reads (see action_values.h); a put copies what it is given, as Photoshop does.
(function (global, sim, lib) {
  "use strict";

  var DescValueType = lib.enumeration("DescValueType", [
    "ALIASTYPE", "BOOLEANTYPE", "CLASSTYPE", "DOUBLETYPE", "ENUMERATEDTYPE", "INTEGERTYPE",
    "LARGEINTEGERTYPE", "LISTTYPE", "OBJECTTYPE", "RAWTYPE", "REFERENCETYPE", "STRINGTYPE",
    "UNITDOUBLE"]);
  var ReferenceFormType = lib.enumeration("ReferenceFormType", [
    "CLASSTYPE", "ENUMERATED", "IDENTIFIER", "INDEX", "NAME", "OFFSET", "PROPERTY"]);
  var DialogModes = lib.enumeration("DialogModes", ["ALL", "ERROR", "NO"]);
  lib.DialogModes = DialogModes;
  lib.dialogModeNumber = function (mode) {
    if (mode === DialogModes.ALL) return 1;
    if (mode === DialogModes.ERROR) return 2;
    if (mode === DialogModes.NO) return 3;
    return 0;
  };

  function missing() { lib.fail(8500, "The requested property does not exist."); }

  function typeId(value, index) {
    if (typeof value !== "number" || !isFinite(value) || value < 0 || value > 4294967295 ||
        Math.floor(value) !== value) {
      lib.illegalArgument(index);
    }
    return value;
  }

  function isCharId(id) {
    for (var s = 0; s < 32; s += 8) {
      var c = Math.floor(id / Math.pow(2, s)) % 256;
      if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
  }

  function charIDToTypeID(text) {
    text = String(text);
    if (text.length !== 4) lib.illegalArgument(1);
    var id = 0;
    for (var i = 0; i < 4; i++) {
      var c = text.charCodeAt(i);
      if (c > 0xff) lib.illegalArgument(1);
      id = id * 256 + c;
    }
    return id;
  }
  function stringIDToTypeID(text) { return sim.stringId(String(text)); }
  function typeIDToStringID(id) { return sim.toStringId(typeId(id, 1)); }
  function typeIDToCharID(id) {
    typeId(id, 1);
    if (!isCharId(id)) return "";
    var s = "";
    for (var shift = 24; shift >= 0; shift -= 8) {
      s += String.fromCharCode(Math.floor(id / Math.pow(2, shift)) % 256);
    }
    return s;
  }

  function hidden(target, name, value) {
    Object.defineProperty(target, name, { value: value, writable: true });
  }

  // Typed values shared by descriptors (with a key) and lists (without).
  function entryOf(type, fields) {
    fields.t = type;
    return Object.freeze(fields);
  }
  var makers = {
    Boolean: function (v) { return entryOf("BOOLEANTYPE", { v: !!v }); },
    Integer: function (v) { return entryOf("INTEGERTYPE", { v: Number(v) | 0 }); },
    Double: function (v) { return entryOf("DOUBLETYPE", { v: Number(v) }); },
    String: function (v) { return entryOf("STRINGTYPE", { v: String(v) }); },
    UnitDouble: function (unit, v) {
      return entryOf("UNITDOUBLE", { u: typeId(unit, 2), v: Number(v) });
    },
    Enumerated: function (type, v) {
      return entryOf("ENUMERATEDTYPE", { e: typeId(type, 2), v: typeId(v, 3) });
    },
    Object: function (cls, desc) {
      if (!(desc instanceof ActionDescriptor)) lib.illegalArgument(3);
      return entryOf("OBJECTTYPE", { c: typeId(cls, 2), v: desc.__items.slice() });
    },
    List: function (list) {
      if (!(list instanceof ActionList)) lib.illegalArgument(2);
      return entryOf("LISTTYPE", { v: list.__items.slice() });
    },
    Reference: function (ref) {
      if (!(ref instanceof ActionReference)) lib.illegalArgument(2);
      return entryOf("REFERENCETYPE", { v: ref.__parts.slice() });
    },
    Class: function (cls) { return entryOf("CLASSTYPE", { v: typeId(cls, 2) }); },
    Path: function (file) {
      var path = file && file.fsName !== undefined ? file.fsName : file;
      return entryOf("ALIASTYPE", { v: String(path) });
    }
  };

  function checked(entry, type) {
    if (!entry) missing();
    if (entry.t !== type) lib.fail(8500, "The requested property is not of type " + type + ".");
    return entry;
  }
  // Readers of one entry, by the name after get/put.
  var readers = {
    Boolean: function (e) { return checked(e, "BOOLEANTYPE").v; },
    Integer: function (e) { return checked(e, "INTEGERTYPE").v; },
    Double: function (e) { return checked(e, "DOUBLETYPE").v; },
    String: function (e) { return checked(e, "STRINGTYPE").v; },
    UnitDoubleValue: function (e) { return checked(e, "UNITDOUBLE").v; },
    UnitDoubleType: function (e) { return checked(e, "UNITDOUBLE").u; },
    EnumerationType: function (e) { return checked(e, "ENUMERATEDTYPE").e; },
    EnumerationValue: function (e) { return checked(e, "ENUMERATEDTYPE").v; },
    ObjectValue: function (e) { return wrapDescriptor(checked(e, "OBJECTTYPE").v); },
    ObjectType: function (e) { return checked(e, "OBJECTTYPE").c; },
    List: function (e) { return wrapList(checked(e, "LISTTYPE").v); },
    Reference: function (e) { return wrapReference(checked(e, "REFERENCETYPE").v); },
    Class: function (e) { return checked(e, "CLASSTYPE").v; },
    Path: function (e) {
      var path = checked(e, "ALIASTYPE").v;
      return global.File ? new global.File(path) : path;
    },
    Type: function (e) {
      if (!e) missing();
      return DescValueType[e.t];
    }
  };

  function ActionDescriptor() { hidden(this, "__items", []); }
  function wrapDescriptor(items) {
    var d = new ActionDescriptor();
    d.__items = items.slice();
    return d;
  }
  ActionDescriptor.prototype.__find = function (key) {
    typeId(key, 1);
    for (var i = 0; i < this.__items.length; i++) {
      if (this.__items[i].k === key) return this.__items[i];
    }
    return undefined;
  };
  ActionDescriptor.prototype.__put = function (key, entry) {
    typeId(key, 1);
    var keyed = {};
    for (var f in entry) keyed[f] = entry[f];
    keyed.k = key;
    Object.freeze(keyed);
    for (var i = 0; i < this.__items.length; i++) {
      if (this.__items[i].k === key) {
        this.__items[i] = keyed;
        return;
      }
    }
    this.__items.push(keyed);
  };
  Object.defineProperties(ActionDescriptor.prototype, {
    typename: { value: "ActionDescriptor" },
    count: { get: function () { return this.__items.length; } }
  });
  ActionDescriptor.prototype.hasKey = function (key) { return this.__find(key) !== undefined; };
  ActionDescriptor.prototype.getKey = function (index) {
    var e = this.__items[index];
    if (!e) missing();
    return e.k;
  };
  ActionDescriptor.prototype.erase = function (key) {
    typeId(key, 1);
    this.__items = this.__items.filter(function (e) { return e.k !== key; });
  };
  ActionDescriptor.prototype.clear = function () { this.__items = []; };

  function ActionList() { hidden(this, "__items", []); }
  function wrapList(items) {
    var l = new ActionList();
    l.__items = items.slice();
    return l;
  }
  Object.defineProperties(ActionList.prototype, {
    typename: { value: "ActionList" },
    count: { get: function () { return this.__items.length; } }
  });
  ActionList.prototype.clear = function () { this.__items = []; };

  Object.keys(makers).forEach(function (name) {
    var make = makers[name];
    ActionDescriptor.prototype["put" + name] = function (key) {
      this.__put(key, make.apply(null, Array.prototype.slice.call(arguments, 1)));
    };
    ActionList.prototype["put" + name] = function () {
      this.__items.push(make.apply(null, arguments));
    };
  });
  Object.keys(readers).forEach(function (name) {
    var read = readers[name];
    ActionDescriptor.prototype["get" + name] = function (key) { return read(this.__find(key)); };
    ActionList.prototype["get" + name] = function (index) {
      if (typeof index !== "number" || index < 0 || index >= this.__items.length) {
        lib.illegalArgument(1);
      }
      return read(this.__items[index]);
    };
  });

  function ActionReference() { hidden(this, "__parts", []); }
  function wrapReference(parts) {
    var r = new ActionReference();
    r.__parts = parts.slice();
    return r;
  }
  Object.defineProperty(ActionReference.prototype, "typename", { value: "ActionReference" });
  function part(fields) { return Object.freeze(fields); }
  ActionReference.prototype.putClass = function (cls) {
    this.__parts.push(part({ f: "CLASSTYPE", c: typeId(cls, 1) }));
  };
  ActionReference.prototype.putEnumerated = function (cls, type, value) {
    this.__parts.push(part({ f: "ENUMERATED", c: typeId(cls, 1), e: typeId(type, 2),
                             v: typeId(value, 3) }));
  };
  ActionReference.prototype.putName = function (cls, name) {
    this.__parts.push(part({ f: "NAME", c: typeId(cls, 1), v: String(name) }));
  };
  ActionReference.prototype.putIndex = function (cls, index) {
    this.__parts.push(part({ f: "INDEX", c: typeId(cls, 1), v: Number(index) | 0 }));
  };
  ActionReference.prototype.putIdentifier = function (cls, id) {
    this.__parts.push(part({ f: "IDENTIFIER", c: typeId(cls, 1), v: Number(id) | 0 }));
  };
  ActionReference.prototype.putOffset = function (cls, offset) {
    this.__parts.push(part({ f: "OFFSET", c: typeId(cls, 1), v: Number(offset) | 0 }));
  };
  ActionReference.prototype.putProperty = function (cls, key) {
    this.__parts.push(part({ f: "PROPERTY", c: typeId(cls, 1), v: typeId(key, 2) }));
  };
  ActionReference.prototype.__first = function (form) {
    var p = this.__parts[0];
    if (!p) missing();
    if (form && p.f !== form) lib.fail(8500, "The reference is not of form " + form + ".");
    return p;
  };
  ActionReference.prototype.getForm = function () {
    return ReferenceFormType[this.__first().f];
  };
  ActionReference.prototype.getDesiredClass = function () { return this.__first().c; };
  ActionReference.prototype.getEnumeratedType = function () {
    return this.__first("ENUMERATED").e;
  };
  ActionReference.prototype.getEnumeratedValue = function () {
    return this.__first("ENUMERATED").v;
  };
  ActionReference.prototype.getName = function () { return this.__first("NAME").v; };
  ActionReference.prototype.getIndex = function () { return this.__first("INDEX").v; };
  ActionReference.prototype.getIdentifier = function () { return this.__first("IDENTIFIER").v; };
  ActionReference.prototype.getOffset = function () { return this.__first("OFFSET").v; };
  ActionReference.prototype.getProperty = function () { return this.__first("PROPERTY").v; };
  ActionReference.prototype.getContainer = function () {
    this.__first();
    return wrapReference(this.__parts.slice(1));
  };

  function executeAction(eventId, desc, mode) {
    typeId(eventId, 1);
    if (desc !== undefined && desc !== null && !(desc instanceof ActionDescriptor)) {
      lib.illegalArgument(2);
    }
    var items = desc ? desc.__items : [];
    return wrapDescriptor(sim.executeAction(eventId, items, lib.dialogModeNumber(mode)));
  }
  function executeActionGet(ref) {
    if (!(ref instanceof ActionReference)) lib.illegalArgument(1);
    return wrapDescriptor(sim.executeActionGet(ref.__parts));
  }

  lib.ActionDescriptor = ActionDescriptor;
  lib.wrapDescriptor = wrapDescriptor;
  lib.actionFunctions = {
    charIDToTypeID: charIDToTypeID,
    stringIDToTypeID: stringIDToTypeID,
    typeIDToStringID: typeIDToStringID,
    typeIDToCharID: typeIDToCharID,
    executeAction: executeAction,
    executeActionGet: executeActionGet
  };
  var globals = {
    ActionDescriptor: ActionDescriptor,
    ActionList: ActionList,
    ActionReference: ActionReference,
    DescValueType: DescValueType,
    ReferenceFormType: ReferenceFormType,
    DialogModes: DialogModes
  };
  for (var name in lib.actionFunctions) globals[name] = lib.actionFunctions[name];
  for (var g in globals) lib.constant(global, g, globals[g]);
})(this, __sim, __lib);
