/*
 * Stands in for Photoshop's automation server inside the test process. register_server points the
 * ProgID at a made-up class and registers a factory for it; the factory creates application
 * objects, whose callers look up a name with GetIDsOfNames and then call Invoke. Invoke logs the
 * call in one shared Record under a mutex, and the text of a script selects the result or failure
 * it returns. COM must be initialised on the thread before register_server is called.
 */
#include "fake_photoshop.h"

#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <stdexcept>

namespace fake_photoshop {
namespace {

// {6D1A3F0E-52B7-4C5E-9C1B-7A0E2F4D8B31}
const CLSID FAKE_CLSID = {0x6d1a3f0e, 0x52b7, 0x4c5e,
                         {0x9c, 0x1b, 0x7a, 0x0e, 0x2f, 0x4d, 0x8b, 0x31}};
// Must spell the same id as FAKE_CLSID: the registry leads from the ProgID to this text, and COM
// then looks for the factory under that id.
const wchar_t* FAKE_CLSID_TEXT = L"{6D1A3F0E-52B7-4C5E-9C1B-7A0E2F4D8B31}";

std::atomic<long> g_live{0};
std::mutex g_mutex;
// Zero means that no factory is registered.
DWORD g_cookie = 0;

Record& the_record() {
  static Record r;
  return r;
}

// Starts at 1 because 0 is DISPID_VALUE, the default member. The names table in Invoke is indexed
// by these numbers, so both must keep the same order.
enum : DISPID { VERSION = 1, DO_JAVASCRIPT, OPEN, DISPLAY_DIALOGS };

BSTR bstr(const wchar_t* text) { return SysAllocString(text); }

// The caller runs this through pfnDeferredFillIn when it wants the details. Ownership of the
// strings passes to the caller, and the pointer is cleared so that the details are not asked for
// twice.
HRESULT STDMETHODCALLTYPE fill_in_later(EXCEPINFO* info) {
  info->bstrSource = bstr(L"Adobe Photoshop");
  info->bstrDescription =
      bstr(L"Could not save because the scratch disk is full (filled in later)");
  info->scode = DISP_E_EXCEPTION;
  info->pfnDeferredFillIn = nullptr;
  return S_OK;
}

// Counts itself among the fake's live objects; reference counted as COM wants.
template <class... Interfaces>
class Object : public Interfaces... {
 public:
  Object() { ++g_live; }
  // Virtual because Release deletes through this base class.
  virtual ~Object() { --g_live; }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local, since refs_ is gone once the object has been deleted.
    const long n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

 private:
  // A new object already carries one reference, which belongs to whoever created it.
  std::atomic<long> refs_{1};
};

class Document : public Object<IUnknown> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
};

class FakeApplication : public Object<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;  // Photoshop offers no type information either
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    static const struct {
      const wchar_t* name;
      DISPID id;
    } members[] = {{L"Version", VERSION},
                   {L"DoJavaScript", DO_JAVASCRIPT},
                   {L"Open", OPEN},
                   {L"DisplayDialogs", DISPLAY_DIALOGS}};
    // Names of arguments would come as further entries; the fake knows member names alone.
    if (count != 1) return DISP_E_UNKNOWNNAME;
    for (const auto& m : members) {
      if (_wcsicmp(names[0], m.name) == 0) {
        ids[0] = m.id;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    // Held for the whole call, run_script included, so nothing called from here may lock g_mutex
    // again.
    std::lock_guard lock(g_mutex);
    Record& r = the_record();
    static const wchar_t* names[] = {L"", L"Version", L"DoJavaScript", L"Open",
                                     L"DisplayDialogs"};
    // Logged before any check, so the record also shows calls that are refused or come after the
    // quit.
    r.calls.push_back({id >= 1 && id <= 4 ? names[id] : L"?", flags});
    if (r.gone) return RPC_E_DISCONNECTED;
    switch (id) {
      case VERSION:
        // The flags must match exactly: a caller that combines method and property get is refused.
        if (flags != DISPATCH_PROPERTYGET || params->cArgs != 0 || !result) {
          return DISP_E_MEMBERNOTFOUND;
        }
        result->vt = VT_BSTR;
        result->bstrVal = bstr(L"26.0.0");
        return S_OK;
      case DO_JAVASCRIPT:
        if (flags != DISPATCH_METHOD || params->cArgs != 1 || params->cNamedArgs != 0) {
          return DISP_E_MEMBERNOTFOUND;
        }
        if (params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        return run_script(params->rgvarg[0].bstrVal, result, info);
      case OPEN:
        if (flags != DISPATCH_METHOD || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
        if (params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        // Takes the length from the BSTR, so embedded nulls do not cut the path short.
        r.opened.emplace_back(params->rgvarg[0].bstrVal,
                              SysStringLen(params->rgvarg[0].bstrVal));
        if (result) {
          result->vt = VT_UNKNOWN;
          // The document's first reference passes to the caller along with the result.
          result->punkVal = new Document();
        }
        return S_OK;
      case DISPLAY_DIALOGS:
        // Automation marks the new value of a property as a named argument with the id
        // DISPID_PROPERTYPUT, so a put without that mark is refused.
        if (flags != DISPATCH_PROPERTYPUT || params->cArgs != 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
          return DISP_E_MEMBERNOTFOUND;
        }
        if (params->rgvarg[0].vt != VT_I4) return DISP_E_TYPEMISMATCH;
        r.display_dialogs.push_back(params->rgvarg[0].lVal);
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // Maps fixed script texts to one result type or failure each. The script is recorded first, so
  // it is logged even when the caller passes no result. Texts that match nothing are echoed back
  // as a string.
  static HRESULT run_script(BSTR script, VARIANT* result, EXCEPINFO* info) {
    Record& r = the_record();
    const std::wstring text(script, SysStringLen(script));
    r.scripts.push_back(text);
    if (!result) return E_POINTER;
    if (text == L"text") {
      result->vt = VT_BSTR;
      result->bstrVal = bstr(L"  n\u00e9gatif \u2713 \n");
    } else if (text == L"number") {
      result->vt = VT_R8;
      result->dblVal = 239.5;
    } else if (text == L"integer") {
      result->vt = VT_I4;
      result->lVal = 12;
    } else if (text == L"bool") {
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    } else if (text == L"nothing") {
      // VT_EMPTY as the caller initialised it
    } else if (text == L"null") {
      result->vt = VT_NULL;
    } else if (text == L"currency") {
      result->vt = VT_CY;
      result->cyVal.int64 = 15000;  // 1.5 in units of 1/10000
    } else if (text == L"object") {
      result->vt = VT_UNKNOWN;
      result->punkVal = new Document();
    } else if (text == L"scratch" || text == L"failure" || text == L"deferred") {
      // Without a place for the details, the caller gets the bare error code.
      if (!info) return DISP_E_EXCEPTION;
      *info = EXCEPINFO{};
      if (text == L"deferred") {
        info->pfnDeferredFillIn = fill_in_later;
      } else {
        info->bstrSource = bstr(L"Adobe Photoshop");
        info->bstrDescription =
            bstr(text == L"scratch"
                     ? L"Could not complete your request because the scratch disks are full."
                     : L"Error 8800: General Photoshop error occurred.");
        info->scode = static_cast<SCODE>(0x80040FA1);
      }
      return DISP_E_EXCEPTION;
    } else if (text.rfind(L"hresult:", 0) == 0) {
      // Skips the 8 characters of the prefix and reads the rest as hexadecimal, so
      // "hresult:80010001" returns 0x80010001.
      return static_cast<HRESULT>(std::wcstoul(text.c_str() + 8, nullptr, 16));
    } else if (text == L"quit") {
      // From now on Invoke answers RPC_E_DISCONNECTED, until register_server resets the record.
      r.gone = true;
      return RPC_E_DISCONNECTED;
    } else if (text.find(L"getByName(\"WHITE BALANCE\")") != std::wstring::npos) {
      result->vt = VT_BSTR;
      result->bstrVal = bstr(L"EXISTS");
    } else {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    return S_OK;
  }
};

// A single static object with constant reference counts: Release does not delete it, so
// QueryInterface can skip AddRef.
class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the test program.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* app = new FakeApplication();
    const HRESULT hr = app->QueryInterface(riid, out);
    // Drops the creator's reference. If QueryInterface succeeded, the caller's reference remains;
    // if it failed, this destroys the object.
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

void check(LONG status, const char* what) {
  if (status != ERROR_SUCCESS) throw std::runtime_error(what);
}

}  // namespace

Record& record() { return the_record(); }
// Counts applications and documents; the factory does not derive from Object and is left out.
long live_objects() { return g_live.load(); }

void register_server() {
  {
    // The lock covers the reset alone and is released before the registry and COM calls.
    std::lock_guard lock(g_mutex);
    the_record() = Record{};
  }
  HKEY key = nullptr;
  check(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Photoshop.Application\\CLSID", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr),
        "cannot create the ProgID key");
  // A REG_SZ size is in bytes and includes the closing null: (38 + 1) * 2 = 78.
  const DWORD bytes = static_cast<DWORD>((wcslen(FAKE_CLSID_TEXT) + 1) * sizeof(wchar_t));
  const LONG set = RegSetValueExW(key, nullptr, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(FAKE_CLSID_TEXT), bytes);
  // Closed before the status is checked, so the handle is not leaked when check throws.
  RegCloseKey(key);
  check(set, "cannot write the ProgID's CLSID");
  // A second call resets the record but keeps the factory that is already registered.
  if (g_cookie == 0) {
    const HRESULT hr = CoRegisterClassObject(FAKE_CLSID, &g_factory, CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, &g_cookie);
    if (FAILED(hr)) throw std::runtime_error("CoRegisterClassObject failed");
  }
}

// Leaves the registry keys in place, so the ProgID still resolves to a class that has no factory
// here any more.
void revoke_server() {
  if (g_cookie != 0) {
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
  }
}

void remove_prog_id() {
  revoke_server();
  // The subkey goes first, because RegDeleteKeyW refuses a key that still has subkeys.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Photoshop.Application\\CLSID");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Photoshop.Application");
}

}  // namespace fake_photoshop
