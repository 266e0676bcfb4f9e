// Windows only. The add-on's Node-API imports are bound to "node.exe" and
// loaded on first use (delay-loaded). The process that loads the add-on may
// not be called node.exe (a renamed or embedding executable), or may take
// Node-API from libnode.dll; loading a file named node.exe would then bind
// the imports to another copy of Node, or fail. This hook answers the
// loading of node.exe with the module that really provides Node-API here.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: delayimp.h uses its types.
#include <delayimp.h>
#include <string.h>

#ifdef _MSC_VER
#pragma comment(lib, "delayimp.lib")
#endif

namespace {

FARPROC WINAPI BindNodeImports(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr ||
      info->szDll == nullptr || _stricmp(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  HMODULE module = GetModuleHandleA("libnode.dll");
  if (module == nullptr) module = GetModuleHandleA(nullptr);
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// The delay-load helper reads this before it loads any delayed DLL. The
// declaration's type is kept (const in some SDKs, plain in others).
decltype(__pfnDliNotifyHook2) __pfnDliNotifyHook2 = BindNodeImports;

#endif  // _WIN32
