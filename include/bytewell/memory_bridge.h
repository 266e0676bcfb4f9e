// The interface that other native add-ons in the same process use to share
// bytewell's view of memory. A peer reads the data pointer of bytewell's
// `instance` External and calls these operations through it.
//
// Rules for peers:
//  - call only on the JavaScript thread of the environment whose `instance`
//    was read, while that environment lives and a handle scope is open;
//  - pass only values of that environment;
//  - never delete the object: the environment owns it until its teardown.
//
// Failures are thrown as C++ exceptions of node-addon-api's Napi::Error
// class; a peer that wants to catch them must be built with C++ exceptions
// (catching std::exception or Napi::Error both work). Such a peer should
// also define NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS: otherwise
// node-addon-api aborts the process when a worker is terminated during one
// of the peer's calls and an error can no longer be thrown.
//
// A caught Napi::Error belongs to bytewell's napi_env. Throw its Value()
// with the peer's own env (napi_throw): thrown with bytewell's env, as
// Napi::Error::ThrowAsJavaScriptException and node-addon-api's callback
// boundary do, the error never reaches the peer's caller and surfaces at
// the next call into bytewell instead.
#ifndef BYTEWELL_MEMORY_BRIDGE_H_
#define BYTEWELL_MEMORY_BRIDGE_H_

#include <node_api.h>

#include <cstdint>

namespace bytewell {

class MemoryBridge {
 public:
  // A Buffer viewing `length` bytes at `address`. The null address gives a
  // new zero-length Buffer; length 0 at another address gives a one-byte
  // Buffer tagged with Symbol.for("nodejs.bytewell.pointer_only").
  virtual napi_value BufferForAddress(char* address, uint64_t length) = 0;

  // The address of the first byte of a typed array (normally a Buffer) or
  // a DataView. Also records its ArrayBuffer so that later views of that
  // address reuse it. The value must be one of those: check it before
  // calling.
  virtual char* AddressOfBuffer(napi_value buffer) = 0;

  // Records an ArrayBuffer so that BufferForAddress for its base address,
  // and any length up to its byte length, views that very ArrayBuffer.
  virtual void TrackArrayBuffer(napi_value array_buffer) = 0;

 protected:
  // Not virtual and not public: peers never destroy the bridge.
  ~MemoryBridge() = default;
};

}  // namespace bytewell

#endif  // BYTEWELL_MEMORY_BRIDGE_H_
