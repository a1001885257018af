// Test children on Windows: CreateProcessW with inherited pipe handles and a
// console of their own, to which Ctrl+C and Ctrl+Break can be sent.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "testing/child_process.h"

namespace kittora::testing {

struct ChildProcess::Handles {
  PROCESS_INFORMATION process{};
};

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The environment block: this process's variables with the options' changes.
std::wstring environment_block(const ChildOptions& options) {
  std::map<std::wstring, std::wstring> vars;  // names compared as the system does below
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    const size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  auto erase = [&vars](const std::wstring& name) {
    for (auto it = vars.begin(); it != vars.end();) {
      it = CompareStringOrdinal(it->first.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL ? vars.erase(it)
                                                                                              : std::next(it);
    }
  };
  for (const auto& name : options.unset_env) erase(win32::to_wide(name));
  for (const auto& [name, value] : options.set_env) {
    erase(win32::to_wide(name));
    vars[win32::to_wide(name)] = win32::to_wide(value);
  }
  std::wstring out;
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

std::filesystem::path beside_this_program(const std::filesystem::path& program) {
  if (program.is_absolute()) return program;
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return std::filesystem::path(self).parent_path() / program;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const ChildOptions& options)
    : handles_(new Handles) {
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&in_read, &in_write, &sa, 0)) return;
  if (!CreatePipe(&out_read, &out_write, &sa, 0)) {
    CloseHandle(in_read);
    CloseHandle(in_write);
    return;
  }
  // This side's ends stay here.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE err = nullptr;
  switch (options.stderr_mode) {
    case ChildStderr::kInherit: err = inheritable(GetStdHandle(STD_ERROR_HANDLE)); break;
    case ChildStderr::kMerge: err = inheritable(out_write); break;
    case ChildStderr::kDiscard:
      err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
      break;
  }

  const std::wstring exe = beside_this_program(program).wstring();
  std::wstring command_line = quoted(exe);
  for (const auto& a : options.args) command_line += L" " + quoted(win32::to_wide(a));
  std::wstring env = environment_block(options);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = err;
  started_ = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE, env.data(), nullptr,
                            &si, &handles_->process) != 0;
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (err && err != INVALID_HANDLE_VALUE) CloseHandle(err);
  to_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(in_write), _O_WRONLY | _O_BINARY), "wb");
  from_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(out_read), _O_RDONLY | _O_BINARY), "rb");
}

ChildProcess::~ChildProcess() {
  close_input();
  if (from_) std::fclose(from_);
  if (started_) {
    if (!exited_) {
      TerminateProcess(handles_->process.hProcess, 1);
      WaitForSingleObject(handles_->process.hProcess, INFINITE);
    }
    CloseHandle(handles_->process.hThread);
    CloseHandle(handles_->process.hProcess);
  }
  delete handles_;
}

int ChildProcess::wait() {
  close_input();
  if (!started_) return -1;
  if (!exited_) {
    WaitForSingleObject(handles_->process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handles_->process.hProcess, &code);
    exited_ = true;
    exit_code_ = static_cast<int>(code);
  }
  return exit_code_;
}

std::optional<int> ChildProcess::request_stop(StopRequest request) {
  if (!started_) return std::nullopt;
  if (!exited_) {
    // The event goes to every process on a console: this one joins the
    // child's for the moment and ignores the event itself.
    FreeConsole();
    if (!AttachConsole(handles_->process.dwProcessId)) return std::nullopt;
    SetConsoleCtrlHandler(nullptr, TRUE);
    const BOOL sent =
        GenerateConsoleCtrlEvent(request == StopRequest::kTerminate ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
    if (sent) WaitForSingleObject(handles_->process.hProcess, INFINITE);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (!sent) return std::nullopt;  // Wine 8 sends Ctrl+C only
    DWORD code = 0;
    GetExitCodeProcess(handles_->process.hProcess, &code);
    exited_ = true;
    exit_code_ = static_cast<int>(code);
  }
  return exit_code_;
}

}  // namespace kittora::testing
