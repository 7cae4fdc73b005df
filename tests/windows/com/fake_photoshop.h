#pragma once
// An in-process automation object that plays Photoshop for the COM client's tests. It is
// registered under the ProgID "Photoshop.Application" (HKEY_CLASSES_ROOT plus
// CoRegisterClassObject), so the client reaches it exactly as it reaches Photoshop.
//
// Its members are strict about the call kinds, as Photoshop is: `Version` answers only a
// property get, `DoJavaScript` and `Open` only a method call, `DisplayDialogs` only a property
// put with the DISPID_PROPERTYPUT named argument; anything else fails DISP_E_MEMBERNOTFOUND.
//
// DoJavaScript answers by the script text:
//   "text"          -> BSTR "  négatif ✓ \n"
//   "number"        -> VT_R8 239.5         "integer" -> VT_I4 12     "bool" -> VT_BOOL true
//   "nothing"       -> VT_EMPTY            "null"    -> VT_NULL
//   "currency"      -> VT_CY 1.5           "object"  -> VT_UNKNOWN (no text form)
//   "scratch"       -> DISP_E_EXCEPTION, source "Adobe Photoshop", a description holding
//                      "scratch disks are full", scode 0x80040FA1
//   "deferred"      -> DISP_E_EXCEPTION whose EXCEPINFO is filled in by pfnDeferredFillIn
//   "failure"       -> DISP_E_EXCEPTION, "Error 8800: General Photoshop error occurred."
//   "hresult:XXXXXXXX" -> fails with that HRESULT (hex), no exception information
//   "quit"          -> the server is gone: this and every later call fail RPC_E_DISCONNECTED
//   a getByName script for "WHITE BALANCE" -> "EXISTS"; any other script -> BSTR of its text

#include <windows.h>

#include <string>
#include <vector>

namespace fake_photoshop {

struct Call {
  std::wstring member;
  WORD flags;
};

// What the fake saw; reset by register_server().
struct Record {
  std::vector<Call> calls;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> opened;
  std::vector<long> display_dialogs;
  bool gone = false;
};

Record& record();
// Objects of the fake (applications, documents) alive now.
long live_objects();

// Writes HKEY_CLASSES_ROOT\Photoshop.Application\CLSID and registers the class object.
void register_server();
// Revokes the class object; the ProgID stays, so creation fails REGDB_E_CLASSNOTREG.
void revoke_server();
// Removes the ProgID key as well.
void remove_prog_id();

}  // namespace fake_photoshop
