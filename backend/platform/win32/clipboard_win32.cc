#include "platform/win32/clipboard_win32.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "clipboard_watch/dib.h"
#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

// The sequence numbers of this program's last successful write: read while
// the clipboard was still open, and again just after closing it (the system
// may count the close as a change). Zero: none yet (the system's numbers
// start above zero once anything changed).
std::atomic<uint32_t> g_own_sequence{0};
std::atomic<uint32_t> g_own_sequence_closed{0};

std::function<void()> g_after_close_for_testing;

std::atomic<DWORD> g_page_browser_process{0};

// Our pages copy through WebView2's browser process, with a window of its
// own as the owner.
bool owned_by_page_browser(HWND owner) {
  const DWORD browser = g_page_browser_process.load();
  DWORD process = 0;
  return browser != 0 && owner && GetWindowThreadProcessId(owner, &process) && process == browser;
}

// A message-only window of ours that owns what this program puts on the
// clipboard, so a change is ours only while the clipboard's owner is this
// window. It lives on a thread of its own that answers the messages the
// system sends a clipboard owner (another program emptying the clipboard
// waits for WM_DESTROYCLIPBOARD to be answered).
HWND owner_window() {
  static HWND window = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::promise<HWND> made;
    auto ready = made.get_future();
    std::thread([&made] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"KittoraClipboardOwner";
      RegisterClassW(&wc);
      HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
      made.set_value(hwnd);
      if (!hwnd) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
    window = ready.get();
  });
  return window;
}

// Copies a block into movable global memory; nothing on failure.
HGLOBAL global_copy(const void* data, size_t size, const char** error) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) {
    *error = "剪贴板内存分配失败";
    return nullptr;
  }
  void* dst = GlobalLock(block);
  if (!dst) {
    GlobalFree(block);
    *error = "剪贴板内存锁定失败";
    return nullptr;
  }
  std::memcpy(dst, data, size);
  GlobalUnlock(block);
  return block;
}

struct Format {
  UINT id;
  std::string_view bytes;
};

// Empties the clipboard and offers `formats`; the first is the one that must
// succeed (its failure returns `set_failed`), the others are extras.
Status put_on_clipboard(std::initializer_list<Format> formats, const char* set_failed) {
  if (!OpenClipboard(owner_window())) return Error{"无法打开系统剪贴板"};
  EmptyClipboard();
  bool first = true;
  for (const Format& f : formats) {
    const char* error = nullptr;
    HGLOBAL block = global_copy(f.bytes.data(), f.bytes.size(), &error);
    if (!block) {
      if (!first) continue;
      CloseClipboard();
      return Error{error};
    }
    if (!SetClipboardData(f.id, block)) {
      GlobalFree(block);  // still ours when the clipboard did not take it
      if (first) {
        CloseClipboard();
        return Error{set_failed};
      }
    }
    first = false;
  }
  // Read before closing: another program's copy right after the close must
  // not be taken for this one.
  g_own_sequence.store(GetClipboardSequenceNumber());
  CloseClipboard();
  if (g_after_close_for_testing) g_after_close_for_testing();
  g_own_sequence_closed.store(GetClipboardSequenceNumber());
  return {};
}

// The bytes of one clipboard format, bounded by the block's size.
std::optional<std::string> read_format(UINT format) {
  HANDLE handle = GetClipboardData(format);
  if (!handle) return std::nullopt;
  const void* data = GlobalLock(handle);
  if (!data) return std::nullopt;
  std::string bytes(static_cast<const char*>(data), GlobalSize(handle));
  GlobalUnlock(handle);
  return bytes;
}

// Whether the program that copied marked the content as not for clipboard
// monitors or histories, as password managers do for a secret: any content
// under "ExcludeClipboardContentFromMonitorProcessing" or "Clipboard Viewer
// Ignore", or the DWORD 0 under "CanIncludeInClipboardHistory" (1 allows it).
// Called with the clipboard open.
bool marked_as_secret() {
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"Clipboard Viewer Ignore"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format && IsClipboardFormatAvailable(format)) return true;
  }
  const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  if (!history || !IsClipboardFormatAvailable(history)) return false;
  const std::optional<std::string> value = read_format(history);
  DWORD allowed = 1;
  if (value && value->size() >= sizeof allowed) std::memcpy(&allowed, value->data(), sizeof allowed);
  return allowed == 0;
}

}  // namespace

uint32_t Win32ClipboardSource::sequence_number() { return GetClipboardSequenceNumber(); }

Ownership Win32ClipboardSource::last_change_owner() {
  const uint32_t now = GetClipboardSequenceNumber();
  const uint32_t own = g_own_sequence.load();
  const bool our_number = own != 0 && (now == own || now == g_own_sequence_closed.load());
  // Any other program's copy empties the clipboard and so takes the ownership.
  const HWND owner = GetClipboardOwner();
  if (owned_by_page_browser(owner)) return Ownership::kOwn;
  return our_number && owner && owner == owner_window() ? Ownership::kOwn : Ownership::kForeign;
}

void set_page_browser_process(uint32_t process_id) { g_page_browser_process.store(process_id); }

void set_clipboard_after_close_for_testing(std::function<void()> hook) { g_after_close_for_testing = std::move(hook); }

std::optional<ClipboardData> Win32ClipboardSource::read() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  if (marked_as_secret()) {
    CloseClipboard();
    return ClipboardData{ClipboardData::Kind::kConcealed, {}};
  }
  std::optional<ClipboardData> result;
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    if (auto bytes = read_format(CF_UNICODETEXT)) {
      std::wstring_view wide(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
      wide = wide.substr(0, wide.find(L'\0'));  // the block may be larger than the text
      result = ClipboardData{ClipboardData::Kind::kText, win32::to_utf8(wide)};
    }
  }
  for (UINT format : {CF_DIB, CF_DIBV5}) {
    if (result || !IsClipboardFormatAvailable(format)) continue;
    if (auto bytes = read_format(format)) result = ClipboardData{ClipboardData::Kind::kDib, std::move(*bytes)};
  }
  CloseClipboard();
  return result;
}

void Win32ClipboardSource::wait(std::chrono::milliseconds period) { Sleep(static_cast<DWORD>(period.count())); }

Status Win32ClipboardWriter::write_text(const std::string& utf8) {
  std::wstring wide = win32::to_wide(utf8);
  wide.push_back(L'\0');
  return put_on_clipboard({{CF_UNICODETEXT, {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)}}},
                          "写入剪贴板文本失败");
}

Status Win32ClipboardWriter::write_image(const RgbaImage& image, const std::string& png) {
  const std::string dib = build_dib(image);
  const UINT png_format = RegisterClipboardFormatW(L"PNG");
  if (png.empty() || !png_format) return put_on_clipboard({{CF_DIB, dib}}, "写入剪贴板图片失败");
  return put_on_clipboard({{CF_DIB, dib}, {png_format, png}}, "写入剪贴板图片失败");
}

}  // namespace kittora
