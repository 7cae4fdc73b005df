// UnitValue: a number with a unit, as ExtendScript has it. `UnitValue(12, "px")`, with or
// without `new`, or `UnitValue("12 px")`; `value`, `type`, `as(unit)` (a Number; an unknown or
// impossible conversion throws), `convert(unit)` (in place; false when impossible).
//
// This editor's conversion rule: lengths (in, cm, mm, pt, pc) convert among themselves by
// their fixed factors; pixels convert to lengths through UnitValue.baseUnit (1 pt = 1/72 in
// unless a script sets it); "%" converts only to "%". The editor works in pixels: the lengths it hands
// out are UnitValues in "px", and where it takes a length it takes a Number as pixels.
(function (global, sim, lib) {
  "use strict";

  var POINTS = { in: 72, cm: 72 / 2.54, mm: 72 / 25.4, pt: 1, pc: 12 };
  var NAMES = {
    px: "px", pixel: "px", pixels: "px",
    "%": "%", percent: "%",
    in: "in", inch: "in", inches: "in",
    cm: "cm", centimeter: "cm", centimeters: "cm",
    mm: "mm", millimeter: "mm", millimeters: "mm",
    pt: "pt", point: "pt", points: "pt",
    pc: "pc", pica: "pc", picas: "pc"
  };

  function unitName(text) {
    var name = NAMES[String(text).toLowerCase()];
    if (name === undefined) lib.fail(1, "Unknown unit: " + text);
    return name;
  }

  function UnitValue(value, unit) {
    if (!(this instanceof UnitValue)) return new UnitValue(value, unit);
    if (unit === undefined && typeof value === "string") {
      var m = /^\s*([-+]?[0-9.eE+-]+)\s*(\S*)\s*$/.exec(value);
      if (!m) lib.fail(1, "Invalid unit value: " + value);
      value = m[1];
      unit = m[2] || "px";
    }
    this.value = Number(value);
    this.type = unit === undefined ? "px" : unitName(unit);
  }

  // In points, or undefined when `unit` has no length.
  function inPoints(value, unit) {
    if (unit === "px") {
      var base = UnitValue.baseUnit;
      var basePoints = POINTS[base.type] === undefined ? undefined : base.value * POINTS[base.type];
      return basePoints === undefined ? undefined : value * basePoints;
    }
    return POINTS[unit] === undefined ? undefined : value * POINTS[unit];
  }

  function converted(v, target) {
    target = unitName(target);
    if (target === v.type) return v.value;
    if (target === "%" || v.type === "%") return undefined;
    var points = inPoints(v.value, v.type);
    if (points === undefined) return undefined;
    if (target === "px") {
      var perPixel = inPoints(1, "px");
      return perPixel ? points / perPixel : undefined;
    }
    return points / POINTS[target];
  }

  UnitValue.prototype.as = function (unit) {
    var v = converted(this, unit);
    if (v === undefined) lib.fail(1, "Cannot convert " + this.type + " to " + unit);
    return v;
  };
  UnitValue.prototype.convert = function (unit) {
    var v = converted(this, unit);
    if (v === undefined) return false;
    this.value = v;
    this.type = unitName(unit);
    return true;
  };
  UnitValue.prototype.valueOf = function () { return this.value; };
  UnitValue.prototype.toString = function () { return this.value + " " + this.type; };
  Object.defineProperty(UnitValue.prototype, "typename", { value: "UnitValue" });
  UnitValue.baseUnit = new UnitValue(1, "pt");  // 1/72 in

  // A length argument in pixels: a Number, or a UnitValue converted to "px".
  lib.pixels = function (v, index) {
    if (v instanceof UnitValue) return v.as("px");
    if (typeof v === "number" && isFinite(v)) return v;
    lib.illegalArgument(index);
  };
  lib.px = function (n) { return new UnitValue(n, "px"); };
  lib.UnitValue = UnitValue;
  lib.constant(global, "UnitValue", UnitValue);
})(this, __sim, __lib);
