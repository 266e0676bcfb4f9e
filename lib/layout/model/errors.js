'use strict';
// The layers' errors: the built-in classes, each instance with a stable
// `code` as Node's own errors have.
// Each is called with `new` and gives an instance of the built-in itself,
// so that `constructor` and the prototype are the built-in's.
function coded(Base, code) {
  function Coded(message, options) {
    const error = new Base(message, options);
    Error.captureStackTrace(error, Coded);
    Object.defineProperty(error, 'code', { value: code, writable: true, configurable: true });
    return error;
  }
  return Coded;
}

module.exports = {
  // A value of the wrong type: an argument, a field's value, a view of another type.
  LayoutTypeError: coded(TypeError, 'ERR_BYTEWELL_LAYOUT_TYPE'),
  // A value, offset, index, size or address out of range; memory too short.
  LayoutRangeError: coded(RangeError, 'ERR_BYTEWELL_LAYOUT_RANGE'),
  // C text cdef refuses.
  LayoutSyntaxError: coded(SyntaxError, 'ERR_BYTEWELL_LAYOUT_SYNTAX'),
  // A bound function whose symbol the library lacks.
  LayoutReferenceError: coded(ReferenceError, 'ERR_BYTEWELL_LAYOUT_SYMBOL'),
  // The preprocessor could not run, failed, ran too long or said too much.
  PreprocessError: coded(Error, 'ERR_BYTEWELL_LAYOUT_PREPROCESS'),
  // bytewell-cdef refuses its arguments or a name.
  GenerateError: coded(Error, 'ERR_BYTEWELL_LAYOUT_GENERATE'),
  // koffi cannot express a type, or lays it out otherwise.
  KoffiError: coded(Error, 'ERR_BYTEWELL_LAYOUT_KOFFI'),
  // A library that koffi could not load.
  LibraryError: coded(Error, 'ERR_BYTEWELL_LAYOUT_LIBRARY'),
  // Bindings or a module made for another target than this process.
  TargetError: coded(Error, 'ERR_BYTEWELL_LAYOUT_TARGET'),
  // A fault of the layer itself.
  InternalError: coded(Error, 'ERR_BYTEWELL_LAYOUT_INTERNAL'),
  // Checked mode: memory that a load or store would fault on, or outside
  // its Buffer; an argument the module would crash on.
  CheckedRangeError: coded(RangeError, 'ERR_BYTEWELL_CHECKED_RANGE'),
  CheckedTypeError: coded(TypeError, 'ERR_BYTEWELL_CHECKED_TYPE'),
  // Checked mode: a pointer into memory no live object holds, an object
  // slot no environment wrote.
  CheckedMemoryError: coded(Error, 'ERR_BYTEWELL_CHECKED_MEMORY'),
};
