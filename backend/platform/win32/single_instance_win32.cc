#include "platform/win32/single_instance_win32.h"

#include <cwctype>
#include <string>

#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

constexpr const wchar_t* kWindowClass = L"KittoraInstance";
// How long a second start keeps trying when the mutex is held but the holder
// has no window yet (starting up) or any more (on its way out).
constexpr DWORD kHandOverWaitMs = 10 * 1000;
constexpr DWORD kReplaceWaitMs = 60 * 1000;
// How long the running copy may take to answer once its window is found. It
// answers on its main thread, which a healthy copy gets back to within a
// second even on a loaded machine; past 5 s it is suspended or stuck, and
// the user who started us is told while still waiting for a window.
constexpr UINT kAnswerTimeoutMs = 5000;
constexpr ULONG_PTR kCopyDataTag = 0x4b54;  // "KT": our WM_COPYDATA requests

// One name per data folder, compared as Windows compares paths (case-blind).
std::wstring instance_name(const std::filesystem::path& data_dir) {
  std::wstring path = std::filesystem::absolute(data_dir).lexically_normal().wstring();
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (wchar_t c : path) {
    hash ^= static_cast<uint64_t>(std::towlower(c));
    hash *= 1099511628211ull;
  }
  wchar_t hex[17];
  swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return std::wstring(L"io.kittora.Kittora.") + hex;
}

UINT quit_message() {
  static const UINT message = RegisterWindowMessageW(kQuitMessageName);
  return message;
}

// What became of a request to the running copy's window.
enum class Answer {
  kTaken,    // it took the request
  kRefused,  // it answered but cannot take it yet (still starting)
  kSilent,   // no answer in time: the copy is suspended or hung
};

// Sends `request` to the running copy's window and waits for its answer.
Answer send_request(HWND window, const char* request) {
  COPYDATASTRUCT data{};
  data.dwData = kCopyDataTag;
  data.cbData = static_cast<DWORD>(strlen(request));
  data.lpData = const_cast<char*>(request);
  DWORD_PTR result = 0;
  // SMTO_ABORTIFHUNG: a window Windows already counts as hung fails at once.
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                          kAnswerTimeoutMs, &result) == 0) {
    // A window that went away meanwhile is no copy to wait for.
    return IsWindow(window) ? Answer::kSilent : Answer::kRefused;
  }
  return result == TRUE ? Answer::kTaken : Answer::kRefused;
}

// The sentence a second start shows when the running copy does not answer.
std::string silent_copy_message(DWORD pid, UINT seconds) {
  const std::string which = pid ? "（进程号 " + std::to_string(pid) + "）" : "";
  return "Kittora 已经在运行" + which + "，但 " + std::to_string(seconds) +
         " 秒内没有响应，请先在任务管理器中结束这个停住的 Kittora，再重新启动。";
}

HWND find_window(const std::wstring& name) { return FindWindowW(kWindowClass, name.c_str()); }

}  // namespace

LRESULT CALLBACK PrimaryInstance::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<PrimaryInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && self) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != kCopyDataTag) return FALSE;
    const std::string request(static_cast<const char*>(data->lpData), data->cbData);
    // Run after the sender's call returns: the sender waits for this answer.
    if (request == "activate" && self->activate_) {
      PostMessageW(window, WM_APP, 0, 0);
      return TRUE;
    }
    if (request == "quit" && self->quit_) {
      PostMessageW(window, WM_APP, 1, 0);
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_APP && self) {
    if (wparam == 0 && self->activate_) self->activate_();
    if (wparam == 1 && self->quit_) self->quit_();
    return 0;
  }
  if (message == quit_message() && message != 0 && self) {
    if (self->quit_) PostMessageW(window, WM_APP, 1, 0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

PrimaryInstance::~PrimaryInstance() {
  stop_answering();
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

void PrimaryInstance::stop_answering() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
}

InstanceClaim InstanceClaim::claim(const std::filesystem::path& data_dir, bool replacing, ForegroundGrant grant) {
  InstanceClaim result;
  const std::wstring name = instance_name(data_dir);
  const std::wstring mutex_name = L"Local\\" + name;

  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!mutex) {
    result.error = "Kittora 无法创建它的实例互斥量，不能启动。";
    result.detail = win32::error_text(GetLastError());
    return result;
  }
  // A copy that ended without releasing it leaves the mutex abandoned: ours now.
  auto take = [mutex](DWORD ms) {
    const DWORD got = WaitForSingleObject(mutex, ms);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
  };
  bool owned = take(0);
  if (!owned && replacing) {
    // Started by the copy it replaces, which still holds the mutex while it
    // flushes and leaves: asking it to show itself would leave no copy running.
    owned = take(kReplaceWaitMs);
    if (!owned) {
      CloseHandle(mutex);
      result.error = "正在被替换的 Kittora 在 60 秒内没有退出，新版本无法启动。";
      result.detail = "the instance mutex is still held";
      return result;
    }
  }
  if (!owned) {
    // Another copy runs: ask it to show itself, again until it answers or leaves.
    const ULONGLONG deadline = GetTickCount64() + kHandOverWaitMs;
    while (!owned) {
      if (HWND running = find_window(name)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(running, &pid);
        if (pid && grant) grant(pid);
        const Answer answer = send_request(running, "activate");
        if (answer == Answer::kTaken) {
          CloseHandle(mutex);
          result.outcome = Outcome::kHandedOver;
          return result;
        }
        if (answer == Answer::kSilent) {
          CloseHandle(mutex);
          result.error = silent_copy_message(pid, kAnswerTimeoutMs / 1000);
          result.detail = "its instance window did not answer within " + std::to_string(kAnswerTimeoutMs / 1000) + " s";
          return result;
        }
      }
      if (GetTickCount64() > deadline) {
        CloseHandle(mutex);
        result.error = silent_copy_message(0, kHandOverWaitMs / 1000);
        result.detail = "the instance mutex is held but no instance window answers";
        return result;
      }
      owned = take(100);
    }
  }

  auto primary = std::unique_ptr<PrimaryInstance>(new PrimaryInstance);
  primary->mutex_ = mutex;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = PrimaryInstance::window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  // A top-level window that is never shown: a message-only window would not
  // hear the installer's broadcast.
  // The first window of a session can fail to be made, without an error
  // code, while the session's desktop is still starting (seen under Wine in
  // a new prefix): a few tries over about a second before giving up.
  for (int attempt = 0; attempt < 20 && !primary->window_; ++attempt) {
    if (attempt > 0) Sleep(50);
    primary->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, name.c_str(), WS_POPUP, 0, 0, 0, 0,
                                       nullptr, nullptr, window_class.hInstance, nullptr);
  }
  if (!primary->window_) {
    result.error = "Kittora 无法创建它的实例窗口，不能启动。";
    result.detail = win32::error_text(GetLastError());
    return result;
  }
  SetWindowLongPtrW(primary->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(primary.get()));
  // Lower-integrity senders (an installer helper) may still reach us.
  ChangeWindowMessageFilterEx(primary->window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(primary->window_, quit_message(), MSGFLT_ALLOW, nullptr);
  result.outcome = Outcome::kPrimary;
  result.primary = std::move(primary);
  return result;
}

bool quit_running_copy(const std::filesystem::path& data_dir, DWORD wait_ms) {
  const std::wstring name = instance_name(data_dir);
  HWND running = find_window(name);
  if (!running) return true;
  DWORD pid = 0;
  GetWindowThreadProcessId(running, &pid);
  HANDLE process = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  const bool asked = send_request(running, "quit") == Answer::kTaken;
  bool gone = false;
  if (process) {
    gone = asked && WaitForSingleObject(process, wait_ms) == WAIT_OBJECT_0;
    CloseHandle(process);
  } else {
    // Without a handle, wait for its window to go.
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    while (asked && IsWindow(running) && GetTickCount64() < deadline) Sleep(50);
    gone = !IsWindow(running);
  }
  return gone;
}

}  // namespace kittora
