#pragma once
// The Windows implementation of photoshop::Application: a late-bound IDispatch client of
// Photoshop's COM automation object. Qt-free; <windows.h> stays in the .cpp.
//
// COM is initialised on each thread that uses the client, on first use, in the multithreaded
// apartment (the program's workers have no message loop), and left again when the thread ends.
// An application object is used on the thread that created it.

#include <cstdint>
#include <string>
#include <string_view>

#include "photoshop/application.h"

namespace vireola::photoshop::com {

inline constexpr const wchar_t* PHOTOSHOP_PROG_ID = L"Photoshop.Application";

// A new automation object for `prog_id` (CLSIDFromProgID, CoCreateInstance). Activation starts
// the server when it is not running and waits for it. Throws ComError.
ApplicationPtr make_application(std::wstring_view prog_id = PHOTOSHOP_PROG_ID);

// Initialises COM on the calling thread for the rest of its life, once. Throws ComError when
// COM cannot be used on it.
void ensure_com_initialised();

// The system's text for an HRESULT (FormatMessage), without the trailing line break; empty when
// the system has none.
std::string system_message(std::int32_t hresult);

}  // namespace vireola::photoshop::com
