#include "platform/win32/page_engine_pipe.h"

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kittora {
namespace {

class PipeEngine final : public PageEngine {
 public:
  PipeEngine(ShellHost& host, ShellCore& core, std::wstring name, ProbeFn probe)
      : host_(host), core_(core), name_(std::move(name)), probe_(std::move(probe)) {}

  void attach(PageId page, HWND) override {
    auto pipe = std::make_shared<Pipe>();
    pipe->handle = CreateNamedPipeW((L"\\\\.\\pipe\\" + name_ + L"-" + label(page)).c_str(),
                                    PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                    1 << 20, 1 << 20, 0, nullptr);
    if (pipe->handle == INVALID_HANDLE_VALUE) return;
    view(page).pipe = pipe;
    // The reader: one connection (the test), its lines handed to the main thread.
    std::thread([this, page, pipe] {
      if (!ConnectNamedPipe(pipe->handle, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      std::string buffer;
      char chunk[4096];
      DWORD got = 0;
      while (ReadFile(pipe->handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        buffer.append(chunk, got);
        for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
          std::string line = buffer.substr(0, end);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty()) continue;
          host_.post_to_main([this, page, line = std::move(line)] { receive(page, line); });
        }
      }
    }).detach();
  }

  void detach(PageId page) override { view(page).address.clear(); }

  void load(PageId page, const std::string& url) override {
    View& v = view(page);
    v.address = url;
    core_.on_page_loaded(page);
    // Requests that came before the page "ran" are served now, in order.
    for (std::string& line : std::exchange(v.early, {})) receive(page, line);
  }

  void reload(PageId page) override { load(page, view(page).address); }
  void unload(PageId page) override { view(page).address.clear(); }
  std::string address(PageId page) override { return view(page).address; }

  void deliver(PageId page, const std::string& batch_json) override {
    const Json batch = Json::parse(batch_json, nullptr, false);
    if (!batch.is_array()) return;
    std::string lines;
    for (const Json& message : batch) lines += message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    write(page, lines);
  }

  void fit(PageId, HWND) override {}
  void shut_down() override {}

 private:
  struct Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::mutex write_mu;
  };
  struct View {
    std::shared_ptr<Pipe> pipe;
    std::string address;
    std::vector<std::string> early;
  };

  static const wchar_t* label(PageId page) { return page == PageId::kPet ? L"pet" : L"dashboard"; }
  View& view(PageId page) { return views_[page == PageId::kPet ? 0 : 1]; }

  void receive(PageId page, const std::string& line) {
    View& v = view(page);
    const Json message = Json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("probe") && message["probe"].is_string()) {
      const Result<Json> result = probe_ ? probe_(message["probe"].get<std::string>()) : Result<Json>(Error{"no probe"});
      Json answer = {{"id", message.value("id", Json())}};
      if (result.ok()) {
        answer["ok"] = result.value();
      } else {
        answer["err"] = result.error();
      }
      write(page, answer.dump() + "\n");
      return;
    }
    if (v.address.empty()) {
      v.early.push_back(line);
      return;
    }
    core_.handle_request(page, line);
  }

  void write(PageId page, const std::string& text) {
    const std::shared_ptr<Pipe> pipe = view(page).pipe;
    if (!pipe) return;
    std::lock_guard<std::mutex> lock(pipe->write_mu);
    DWORD written = 0;
    WriteFile(pipe->handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  ShellHost& host_;
  ShellCore& core_;
  std::wstring name_;
  ProbeFn probe_;
  View views_[2];
};

}  // namespace

bool pipe_engine_compiled_in() { return true; }

std::unique_ptr<PageEngine> make_pipe_engine(ShellHost& host, ShellCore& core, std::wstring name, ProbeFn probe) {
  return std::make_unique<PipeEngine>(host, core, std::move(name), std::move(probe));
}

}  // namespace kittora
