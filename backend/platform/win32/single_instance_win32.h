#pragma once
// One running copy per data folder. Two copies would count every key twice
// and write the same database, so a second start hands over to the running
// copy (which shows its control centre) and leaves.
//
// A named mutex (one name per data folder) decides who runs; the running copy
// listens on a message-only window named after the same folder, which later
// starts find and send WM_COPYDATA ("activate" or "quit"). An installer can
// also ask every running copy to leave without starting us: it broadcasts the
// registered window message kQuitMessageName to the top-level windows.
// A second start waits for the running copy's answer: one that is suspended
// or hung does not answer, and the second start fails saying so instead of
// leaving as if it had handed over.
// Thread: the main thread (the one that pumps the window's messages).
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kittora {

// RegisterWindowMessageW name an installer broadcasts (HWND_BROADCAST) to ask
// every running copy for its orderly exit.
inline constexpr const wchar_t* kQuitMessageName = L"io.kittora.Kittora.Quit";

class PrimaryInstance {
 public:
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Called on the main thread whenever another start asks to be shown.
  void on_activate(std::function<void()> handler) { activate_ = std::move(handler); }
  // Called on the main thread when another start (--quit-running) asks this
  // copy to leave.
  void on_quit(std::function<void()> handler) { quit_ = std::move(handler); }
  // On the way out: later starts no longer hand over but wait for the mutex,
  // which is held until the process ends (after the final flush).
  void stop_answering();

 private:
  friend struct InstanceClaim;
  PrimaryInstance() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::function<void()> activate_;
  std::function<void()> quit_;
};

struct InstanceClaim {
  enum class Outcome {
    kPrimary,     // this process runs; `primary` holds the mutex
    kHandedOver,  // another copy runs and was asked to show itself
    kFailed,      // neither: `error` says why
  };
  Outcome outcome = Outcome::kFailed;
  std::unique_ptr<PrimaryInstance> primary;
  std::string error;   // kFailed: the one sentence the user reads
  std::string detail;  // kFailed: the technical text behind it

  // Lets process `pid` take the foreground (AllowSetForegroundWindow).
  using ForegroundGrant = BOOL(WINAPI*)(DWORD pid);

  // `replacing`: this process was started by the running copy to replace it
  // (a self-update's restart); it waits for the mutex instead of handing over.
  // Before asking the running copy to show itself, `grant` passes it this
  // start's right to the foreground, which Windows gives only to the process
  // the user just started: without it the running copy's control centre would
  // stay behind and only flash its taskbar button. Tests pass their own grant.
  static InstanceClaim claim(const std::filesystem::path& data_dir, bool replacing = false,
                             ForegroundGrant grant = AllowSetForegroundWindow);
};

// --quit-running: asks the copy running on `data_dir` for its orderly exit and
// waits until its process has ended, at most `wait_ms`. True when no copy runs
// any more (none ran, or it left in time).
bool quit_running_copy(const std::filesystem::path& data_dir, DWORD wait_ms);

}  // namespace kittora
