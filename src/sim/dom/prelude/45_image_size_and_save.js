// Image size and saving: Document.resizeImage with ResampleMethod, Document.saveAs with
// TiffSaveOptions, and the File object scripts name files with.
(function (global, sim, lib) {
  "use strict";

  var constant = lib.constant;

  var ResampleMethod = lib.enumeration("ResampleMethod", [
    "NONE", "NEARESTNEIGHBOR", "BILINEAR", "BICUBIC", "BICUBICSHARPER", "BICUBICSMOOTHER",
    "BICUBICAUTOMATIC", "PRESERVEDETAILS", "AUTOMATIC"]);
  var TIFFEncoding = lib.enumeration("TIFFEncoding", ["NONE", "JPEG", "TIFFLZW", "TIFFZIP"]);
  var Extension = lib.enumeration("Extension", ["LOWERCASE", "UPPERCASE", "NONE"]);
  constant(global, "ResampleMethod", ResampleMethod);
  constant(global, "TIFFEncoding", TIFFEncoding);
  constant(global, "Extension", Extension);

  // A file by its path, in the "/" form the program writes or the platform's own.
  function File(path) {
    if (!(this instanceof File)) return new File(path);
    var text = path === undefined || path === null ? "" : String(path);
    if (path instanceof File) text = path.fsName;
    Object.defineProperty(this, "fsName", { value: sim.nativePath(text), enumerable: true });
  }
  Object.defineProperties(File.prototype, {
    typename: { value: "File" },
    name: {
      get: function () {
        var parts = this.fsName.split(/[\\/]/);
        return parts[parts.length - 1];
      }
    },
    fullName: { get: function () { return this.fsName.replace(/\\/g, "/"); } },
    path: {
      get: function () {
        var full = this.fullName;
        var cut = full.lastIndexOf("/");
        return cut < 0 ? "" : full.substring(0, cut);
      }
    },
    exists: { get: function () { return sim.fileExists(this.fsName); } }
  });
  File.prototype.toString = function () { return this.fullName; };
  constant(global, "File", File);

  function TiffSaveOptions() {
    this.imageCompression = TIFFEncoding.NONE;
    this.embedColorProfile = true;
    this.alphaChannels = false;
    this.layers = false;
    this.byteOrder = undefined;
  }
  Object.defineProperty(TiffSaveOptions.prototype, "typename", { value: "TiffSaveOptions" });
  constant(global, "TiffSaveOptions", TiffSaveOptions);

  // A width or height in pixels: a number is pixels, a UnitValue in "px" or "%" (of `whole`).
  function pixels(value, whole, index) {
    if (value === undefined || value === null) return -1;
    if (typeof value === "number") return value;
    if (typeof value === "object" && value.type !== undefined && value.value !== undefined) {
      var v = Number(value.value);
      if (value.type === "px") return v;
      if (value.type === "%") return whole * v / 100;
    }
    lib.illegalArgument(index);
  }

  lib.Document.prototype.resizeImage = function (width, height, resolution, resampleMethod) {
    var size = sim.documentSize(this.__id);
    var method = resampleMethod === undefined ? "BICUBIC"
                                              : lib.enumName(ResampleMethod, resampleMethod);
    if (method === undefined) lib.illegalArgument(4);
    var ppi = resolution === undefined || resolution === null ? -1 : Number(resolution);
    sim.resizeImage(this.__id, pixels(width, size[0], 1), pixels(height, size[1], 2), ppi,
                    method);
  };

  lib.Document.prototype.saveAs = function (saveIn, options, asCopy, extensionType) {
    if (!(saveIn instanceof File)) lib.illegalArgument(1);
    if (!(options instanceof TiffSaveOptions)) {
      lib.fail(8800, "General Photoshop error occurred.\n- The simulated editor saves " +
                     "documents as TIFF only.");
    }
    var encoding = lib.enumName(TIFFEncoding, options.imageCompression);
    if (encoding === undefined) lib.illegalArgument(2);
    var extension = extensionType === undefined ? "LOWERCASE"
                                                : lib.enumName(Extension, extensionType);
    if (extension === undefined) lib.illegalArgument(4);
    sim.saveAsTiff(this.__id, saveIn.fsName, encoding, !!options.embedColorProfile, !!asCopy,
                   extension);
  };
})(this, __sim, __lib);
