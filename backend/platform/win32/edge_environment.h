#pragma once
// WebView2's loader and the options of the one environment: the loader is
// WebView2Loader.dll from beside the executable (never from the search path);
// the options register our scheme kittora://app (secure, with an authority,
// our own origin allowed) and ask for the SDK's runtime version.
#include <windows.h>

#include <string>

#include "WebView2.h"

namespace kittora::edge {

inline constexpr const wchar_t* kLoaderDll = L"WebView2Loader.dll";

// Starts creating the environment on `user_data_folder`; `done` runs later
// from this thread's messages unless this fails at once (the loader is not
// there: HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)).
HRESULT start_environment(const std::wstring& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace kittora::edge
