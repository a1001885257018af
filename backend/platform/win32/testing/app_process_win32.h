#pragma once
// For the tests that start kittora.exe under Wine: waiting for a condition,
// finding files beside the test, and a started program whose environment is
// set for it alone.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kittora::testing_win32 {

using namespace std::chrono_literals;
inline constexpr auto kPatience = 60s;  // a loaded two-core machine under Wine

// Waits for `done` to hold, checking every 20 ms, at most `patience`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline std::filesystem::path beside_tests(const std::string& relative) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / relative;
}

// A started program, its environment set for it alone. Ended when dropped.
class Process {
 public:
  Process(const std::filesystem::path& program, const std::vector<std::wstring>& args,
          const std::vector<std::pair<std::wstring, std::wstring>>& env) {
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    for (const auto& arg : args) command_line += L" " + arg;
    for (const auto& [name, value] : env) SetEnvironmentVariableW(name.c_str(), value.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &info_) != 0;
    for (const auto& [name, value] : env) SetEnvironmentVariableW(name.c_str(), nullptr);
  }
  ~Process() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, INFINITE);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  // The exit code once it has ended within `ms`; nothing while it runs.
  std::optional<DWORD> wait(DWORD ms) {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

}  // namespace kittora::testing_win32
