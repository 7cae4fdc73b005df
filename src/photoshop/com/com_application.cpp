/*
 * Drives a COM automation object by name through IDispatch and turns its results and failures into
 * C++ values and exceptions. make_application initialises COM on the thread, turns the program id
 * into a class id, creates the object and hands its reference to a ComApplication. Its public
 * methods pack an argument into a Variant and go through invoke, which looks up the member's id,
 * makes the call and throws ComError on failure; results then pass through to_script_value. Small
 * owner types free BSTRs, VARIANTs and exception strings on every exit, thrown errors included.
 */
#include "photoshop/com/com_application.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vireola::photoshop::com {
namespace {

// --- text ------------------------------------------------------------------------------------

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no output buffer, gives the length in wide characters, and the second
  // fills a string of that size. As the input length is passed explicitly, no terminator is
  // counted or needed.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string to_utf8(const wchar_t* text, std::size_t size) {
  if (!text || size == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

// Give this a real BSTR, not a plain wchar_t*, which the compiler would also accept: SysStringLen
// reads the length stored in front of the characters. Names held as ordinary wide strings go
// through the wstring_view overload instead.
std::string to_utf8(BSTR text) { return to_utf8(text, text ? SysStringLen(text) : 0); }

std::string to_utf8(std::wstring_view text) { return to_utf8(text.data(), text.size()); }

// --- owners of COM resources -------------------------------------------------------------------

class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    // Null here means the allocation failed. An empty text still gives a non-null BSTR of length
    // zero, so it passes.
    if (!b_) throw ComError(E_OUTOFMEMORY, "no memory for a BSTR");
  }
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Hands the string over (to a VARIANT that then owns it).
  BSTR release() { return std::exchange(b_, nullptr); }

 private:
  BSTR b_;
};

// Owns whatever the VARIANT holds: VariantClear frees a string and releases an object. get() does
// not clear first, so pass a fresh Variant as the result of a call; an old value overwritten there
// would leak.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT& ref() const { return v_; }

 private:
  VARIANT v_;
};

// Invoke leaves the strings of an EXCEPINFO for the caller to free. The zeroed start matters:
// SysFreeString accepts null, so the destructor also works when the call succeeded and filled
// nothing in.
struct ExcepInfo {
  EXCEPINFO e{};
  ExcepInfo() = default;
  ~ExcepInfo() {
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
  }
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
};

// --- COM on each thread ------------------------------------------------------------------------

struct ThreadCom {
  // Kept for the life of the thread: ensure_com_initialised tests it at each call, and the
  // destructor uses it to decide whether an uninitialise is owed.
  HRESULT hr;
  ThreadCom() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ThreadCom() {
    // S_FALSE (already initialised here) still counts and must be balanced; RPC_E_CHANGED_MODE
    // (someone chose another apartment first) does not.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  ThreadCom(const ThreadCom&) = delete;
  ThreadCom& operator=(const ThreadCom&) = delete;
};

// --- errors ------------------------------------------------------------------------------------

std::string failure_text(HRESULT hr, const std::string& action) {
  std::string text = system_message(hr);
  if (text.empty()) text = "Unknown error";
  return text + " (" + action + ")";
}

[[noreturn]] void throw_failure(HRESULT hr, const std::string& action) {
  throw ComError(hr, failure_text(hr, action));
}

// DISP_E_EXCEPTION: Photoshop's own source and description follow the system message.
[[noreturn]] void throw_exception_failure(HRESULT hr, ExcepInfo& info, const std::string& action) {
  // A server may postpone filling in the details and leave this callback instead. It has to run
  // before the strings and codes below are read, or they would be missing from the message.
  if (info.e.pfnDeferredFillIn) info.e.pfnDeferredFillIn(&info.e);
  std::string text = system_message(hr);
  if (text.empty()) text = "Unknown error";
  const std::string source = to_utf8(info.e.bstrSource);
  const std::string description = to_utf8(info.e.bstrDescription);
  // With source "S", description "D", wCode 8 and action "Open", the text becomes the system
  // message followed by " S: D [code 8] (Open)". A source without a description reads "S: no
  // description".
  if (!source.empty() || !description.empty()) {
    text += " ";
    if (!source.empty()) text += source + ": ";
    text += description.empty() ? "no description" : description;
  }
  // A server reports its error in either scode or wCode and leaves the other zero; scode is looked
  // at first.
  if (info.e.scode != 0) {
    text += " [code " + hresult_hex(info.e.scode) + "]";
  } else if (info.e.wCode != 0) {
    text += " [code " + std::to_string(info.e.wCode) + "]";
  }
  throw ComError(hr, text + " (" + action + ")");
}

// --- VARIANT to ScriptValue --------------------------------------------------------------------

ScriptValue to_script_value(VARIANT& in) {
  Variant direct;
  // A result passed by reference is read through the reference.
  if (FAILED(VariantCopyInd(direct.get(), &in))) {
    throw ComError(DISP_E_TYPEMISMATCH, "the result cannot be read (VARIANT type " +
                                            std::to_string(in.vt) + ")");
  }
  // From here on v is a private copy with the reference resolved, owned by direct, so the caller's
  // VARIANT is left untouched and still has to be cleared by its owner.
  VARIANT& v = *direct.get();
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return {};
    case VT_BSTR: return ScriptValue(to_utf8(v.bstrVal));
    case VT_BOOL: return ScriptValue(v.boolVal != VARIANT_FALSE);
    case VT_I1: return ScriptValue(static_cast<double>(v.cVal));
    case VT_I2: return ScriptValue(static_cast<double>(v.iVal));
    case VT_I4: return ScriptValue(static_cast<double>(v.lVal));
    // Numbers all become double, so 64-bit integers are exact up to 2^53; above that they are
    // rounded, and 9007199254740993 reads as 9007199254740992.
    case VT_I8: return ScriptValue(static_cast<double>(v.llVal));
    case VT_INT: return ScriptValue(static_cast<double>(v.intVal));
    case VT_UI1: return ScriptValue(static_cast<double>(v.bVal));
    case VT_UI2: return ScriptValue(static_cast<double>(v.uiVal));
    case VT_UI4: return ScriptValue(static_cast<double>(v.ulVal));
    case VT_UI8: return ScriptValue(static_cast<double>(v.ullVal));
    case VT_UINT: return ScriptValue(static_cast<double>(v.uintVal));
    case VT_R4: return ScriptValue(static_cast<double>(v.fltVal));
    case VT_R8: return ScriptValue(v.dblVal);
    default: break;
  }
  // Anything else (currency, decimal, date, an object with a default value) as the text COM
  // itself gives it.
  Variant as_text;
  // The invariant locale keeps the text the same whatever the user's regional settings, for
  // instance the decimal sign of a currency value.
  const HRESULT hr = VariantChangeTypeEx(as_text.get(), &v, LOCALE_INVARIANT, 0, VT_BSTR);
  if (FAILED(hr)) {
    throw ComError(hr, failure_text(hr, "reading a result of VARIANT type " +
                                            std::to_string(v.vt)));
  }
  return ScriptValue(to_utf8(as_text.ref().bstrVal));
}

// --- the client --------------------------------------------------------------------------------

class ComApplication final : public Application {
 public:
  // Takes over the caller's reference without AddRef; the destructor's Release is the one that
  // balances it. The pointer must not be null.
  explicit ComApplication(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~ComApplication() override { dispatch_->Release(); }
  ComApplication(const ComApplication&) = delete;
  ComApplication& operator=(const ComApplication&) = delete;

  std::string version() override {
    Variant result;
    invoke(L"Version", DISPATCH_PROPERTYGET, nullptr, false, result.get());
    return to_script_value(*result.get()).text();
  }

  ScriptValue do_javascript(const std::string& source) override {
    Variant arg;
    arg.get()->vt = VT_BSTR;
    // release() empties the temporary Bstr, leaving the string to arg, whose destructor frees it
    // after the call. Without it both would free the same string.
    arg.get()->bstrVal = Bstr(to_wide(source)).release();
    Variant result;
    invoke(L"DoJavaScript", DISPATCH_METHOD, arg.get(), false, result.get());
    return to_script_value(*result.get());
  }

  void open(const std::filesystem::path& path) override {
    Variant arg;
    arg.get()->vt = VT_BSTR;
    arg.get()->bstrVal = Bstr(path.wstring()).release();
    Variant document;  // the opened Document object, released here
    invoke(L"Open", DISPATCH_METHOD, arg.get(), false, document.get());
  }

  void set_display_dialogs(int mode) override {
    Variant arg;
    arg.get()->vt = VT_I4;
    arg.get()->lVal = mode;
    invoke(L"DisplayDialogs", DISPATCH_PROPERTYPUT, arg.get(), true, nullptr);
  }

 private:
  // Ids are fetched once per name and kept for the life of this object, which saves a call to the
  // server on each later use. A failed lookup throws before anything is stored, so the next call
  // asks again.
  DISPID dispid(const wchar_t* name) {
    if (auto it = dispids_.find(name); it != dispids_.end()) return it->second;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw_failure(hr, "looking up " + to_utf8(std::wstring_view(name)));
    dispids_.emplace(name, id);
    return id;
  }

  // One call with at most one argument. Photoshop needs the call kind exactly (a property get
  // sent as a method fails), so `flags` is never a combination.
  void invoke(const wchar_t* name, WORD flags, VARIANT* arg, bool property_put,
              VARIANT* result) {
    const DISPID id = dispid(name);
    // COM requires the new value of a property put to be a named argument with this id. It is a
    // local variable because params holds its address, which must stay valid until Invoke returns.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = arg;
    params.cArgs = arg ? 1 : 0;
    if (property_put) {
      params.rgdispidNamedArgs = &named;
      params.cNamedArgs = 1;
    }
    ExcepInfo info;
    UINT arg_error = 0;
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                         result, &info.e, &arg_error);
    // DISP_E_EXCEPTION is itself a failure code, so it has to be tested first; the general branch
    // below would drop the details the server put in info.
    if (hr == DISP_E_EXCEPTION) throw_exception_failure(hr, info, to_utf8(std::wstring_view(name)));
    if (FAILED(hr)) throw_failure(hr, to_utf8(std::wstring_view(name)));
  }

  IDispatch* dispatch_;
  std::map<std::wstring, DISPID> dispids_;
};

}  // namespace

void ensure_com_initialised() {
  // Constructed at the first call on each thread and destroyed when that thread ends. A failed
  // result is kept too, so later calls on the thread throw again without a new attempt.
  thread_local ThreadCom com;
  // RPC_E_CHANGED_MODE means COM is already running on this thread in another apartment, so calls
  // can go ahead.
  if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) {
    throw_failure(com.hr, "initialising COM on this thread");
  }
}

std::string system_message(std::int32_t hresult) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast,
  // and the system's memory is given back with LocalFree. IGNORE_INSERTS leaves placeholders such
  // as %1 as they are, since no values are supplied for them. On failure n is 0 and the text comes
  // out empty.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hresult), 0,
                                 reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text = to_utf8(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

ApplicationPtr make_application(std::wstring_view prog_id) {
  ensure_com_initialised();
  const std::wstring id(prog_id);
  const std::string what = "creating " + to_utf8(prog_id);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(id.c_str(), &clsid);
  if (FAILED(hr)) throw_failure(hr, what);
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) throw_failure(hr, what);
  if (!dispatch) throw ComError(E_POINTER, failure_text(E_POINTER, what));
  struct Release {
    void operator()(IDispatch* d) const { d->Release(); }
  };
  // Holds the reference while make_shared runs, which can throw for lack of memory. Once the
  // ComApplication exists it owns the same reference, so the guard lets go without releasing.
  std::unique_ptr<IDispatch, Release> owned(dispatch);
  auto app = std::make_shared<ComApplication>(owned.get());
  owned.release();
  return app;
}

}  // namespace vireola::photoshop::com
