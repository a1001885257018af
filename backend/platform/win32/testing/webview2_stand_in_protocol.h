#pragma once
// The WebView2 stand-in (test builds only): a DLL that takes the place of
// WebView2Loader.dll beside a copy of kittora.exe and plays the runtime's side
// of the SDK's interfaces, so the real page engine runs under Wine. It draws
// nothing and runs no script; a test driver plays the page and the browser
// over a named pipe of the stand-in's own.
//
// Set before the program starts (the stand-in reads them in the process):
//   KITTORA_WEBVIEW2_STAND_IN_PIPE     name under \\.\pipe\ the driver connects to
//   KITTORA_WEBVIEW2_STAND_IN_FAULTS   JSON array of faults, as the "faults" request
//   KITTORA_WEBVIEW2_STAND_IN_VERSION  the runtime version reported; empty: no runtime
//   KITTORA_WEBVIEW2_STAND_IN_LOG      a file the calls log is appended to as JSON
//                                      lines, readable after the program ended
//
// The pipe carries JSON lines. Each request {"id":n,"op":...} is answered
// {"id":n,"ok":...} or {"id":n,"err":"..."}, one at a time. A view is named
// by its number or by its parent window's class (the newest open view in a
// window of that class). Requests:
//   {"op":"state"}  everything recorded: environments (folders, options,
//       custom schemes), views (parent, settings, background, scripts,
//       filters, handlers, navigations, source, what was set before the first
//       navigation, how it was closed) and the calls log (seq, call, view, ...)
//   {"op":"request","view":v,"uri":u,"context":"script","method":"GET","origin":o}
//       the page asks for a resource: WebResourceRequested as the runtime
//       raises it (only through a matching filter, for a registered scheme,
//       from an allowed origin when the request carries one), answered once
//       any deferral completes: {intercepted, answered, deferred, status,
//       reason, headers:{lower-case name:value}, size, body_hex}, or with
//       "error" saying why nothing was raised
//   {"op":"message","view":v,"json":text}  the page's chrome.webview.postMessage:
//       {delivered} (not without a document, or with web messages turned off)
//   {"op":"posted","view":v,"from":n}  what PostWebMessageAsJson sent, from index n:
//       {view (its number), messages:[{json, document, delivered}], next}
//   {"op":"navigate","view":v,"uri":u,"user":true}  the page navigates: {cancelled}
//   {"op":"new_window","view":v,"uri":u,"user":true}  window.open: {handled, new_window}
//   {"op":"process_failed","view":v,"kind":"render_process_exited"}  also
//       "render_process_unresponsive", "frame_render_process_exited",
//       "browser_process_exited" (every view of the process fails and closes)
//   {"op":"clipboard_write","view":v,"text":t}  the page's navigator.clipboard.writeText:
//       the text goes on the clipboard from the browser process's window: {written}
//   {"op":"faults","faults":[{"call":"CreateCoreWebView2Controller","hr":"0x80004005",
//       "via":"handler"|"return","times":1}]}  makes the next such calls fail
//       (calls: CreateCoreWebView2EnvironmentWithOptions, CreateCoreWebView2Controller, which
//       also names CreateCoreWebView2ControllerWithOptions)
// The browser process of an environment ends once its last view closed (after
// a short while: BrowserProcessExited, kind normal) or with a
// browser_process_exited failure (at once, kind failed); the calls log says
// when and to how many handlers. Each view records what it was made with
// ("created_with": the call, its controller options, the background then).

namespace kittora::webview2_stand_in {

inline constexpr const wchar_t* kPipeVariable = L"KITTORA_WEBVIEW2_STAND_IN_PIPE";
inline constexpr const wchar_t* kFaultsVariable = L"KITTORA_WEBVIEW2_STAND_IN_FAULTS";
inline constexpr const wchar_t* kVersionVariable = L"KITTORA_WEBVIEW2_STAND_IN_VERSION";
inline constexpr const wchar_t* kLogVariable = L"KITTORA_WEBVIEW2_STAND_IN_LOG";

}  // namespace kittora::webview2_stand_in
