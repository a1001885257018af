#pragma once
// The harness's toolkit under the one window shell (ShellCore): no windows
// and no web engine. What a page receives is written to stdout as JSON lines,
// each tagged with the page's label ({"page":"dashboard","id":1,"ok":...},
// {"page":"pet","event":...}); window operations become lines of their own
// ({"window":"start_window_drag","page":"pet"}, load_page with its "url"),
// and so do file dialogs ({"dialog":{...},"page":...}), which take their
// answers from a queue the test fills. Nothing maximises these windows: a
// maximise request is written and nothing else happens.
//
// Thread: the main loop is the thread that calls run(); post_to_main() and
// write_line() from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "shell/shell_core.h"
#include "shell/shell_host.h"

namespace kittora {

class StdioShellHost final : public ShellHost {
 public:
  explicit StdioShellHost(std::FILE* out);
  ~StdioShellHost() override;

  ShellCore& core() { return *core_; }

  // Runs posted tasks and due timers until quit().
  void run();
  // Thread: any. run() returns once no posted task or input is left (what the tasks
  // run by then post is run too); timers not yet due are dropped.
  void quit();

  // Thread: any. Runs `task` (the serving of one input line) on the main loop
  // once every task posted before it has run and none is waiting: what one
  // line started (events, answers posted to the main loop) is written before
  // the next line is served.
  void post_input(std::function<void()> task);
  // Thread: any. One whole line per write, never interleaved.
  void write_line(const std::string& line);
  // The next file dialog answers `path` (nullopt: the user cancels). Main loop.
  void queue_dialog_answer(std::optional<std::string> path) { dialog_answers_.push_back(std::move(path)); }

  // ---- ShellHost ----
  void post_to_main(std::function<void()> task) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void load_page(PageId page, const std::string& url) override;
  void reload_page(PageId page) override;
  void unload_page(PageId page) override;
  std::string page_address(PageId page) override { return address_[page]; }
  void deliver(PageId page, const std::string& batch_json) override;
  std::optional<Bytes> embedded_file(std::string_view) override { return std::nullopt; }
  void show_window(PageId page) override { window_line("show_window", page); }
  void hide_window(PageId page) override { window_line("hide_window", page); }
  void minimize_window(PageId page) override { window_line("minimize_window", page); }
  void toggle_maximize_window(PageId page) override { window_line("toggle_maximize_window", page); }
  bool is_window_maximized(PageId) override { return false; }
  void start_window_drag(PageId page) override { window_line("start_window_drag", page); }
  void request_window_close(PageId page) override;
  void apply_pet_window_settings(const AppSettings& settings) override;
  void place_pet_bottom_right() override { window_line("place_pet_bottom_right", PageId::kPet); }
  void resize_pet_window(double width, double height) override;
  void run_file_dialog(PageId parent, const FileDialogRequest& request,
                       std::function<void(std::optional<std::string> path)> done) override;
  void open_external(const std::string& url) override;
  void log(LogLevel level, const std::string& message) override;

 private:
  void window_line(const char* operation, PageId page, Json extra = Json::object());

  std::FILE* out_;
  std::mutex out_mu_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> input_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool quit_ = false;

  std::map<PageId, std::string> address_;
  std::deque<std::optional<std::string>> dialog_answers_;
  std::unique_ptr<ShellCore> core_;  // last: it goes first
};

}  // namespace kittora
