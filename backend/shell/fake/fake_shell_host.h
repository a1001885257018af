#pragma once
// A toolkit for tests of the shell core: posted tasks wait until the test runs
// them on its own thread (the "main loop"), deliveries and window operations
// are recorded, dialogs are answered by the test.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/settings.h"
#include "shell/shell_host.h"

namespace kittora::testing {

class FakeShellHost final : public ShellHost {
 public:
  struct Delivery {
    PageId page;
    std::string batch;
  };
  struct Dialog {
    PageId parent;
    FileDialogRequest request;
    std::function<void(std::optional<std::string>)> done;
  };

  FakeShellHost() {
    for (PageId page : kAllPages) address[page] = "kittora://app/index.html?view=" + std::string(page_label(page));
  }

  // Runs what was posted so far (and what those tasks post); returns how many ran.
  int run_posted() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (posted_.empty()) return ran;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++ran;
    }
  }
  size_t posted_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return posted_.size();
  }
  // Deliveries to one page, each batch as parsed JSON.
  std::vector<Json> batches_to(PageId page) const {
    std::vector<Json> out;
    for (const auto& d : deliveries) {
      if (d.page == page) out.push_back(Json::parse(d.batch));
    }
    return out;
  }

  void post_to_main(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mu_);
    posted_.push_back(std::move(task));
  }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mu_);
    timers_.push_back({delay, std::move(task)});
  }
  // Runs every timer posted so far whose delay is at most `up_to`, in the
  // order posted (and the posted tasks they leave); returns how many timers ran.
  int run_timers(std::chrono::milliseconds up_to = std::chrono::milliseconds::max()) {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first <= up_to) {
          due.push_back(std::move(*it));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& timer : due) {
      timer.second();
      run_posted();
    }
    return static_cast<int>(due.size());
  }
  // The delays of the timers not yet run.
  std::vector<std::chrono::milliseconds> timer_delays() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& timer : timers_) out.push_back(timer.first);
    return out;
  }
  void load_page(PageId page, const std::string& url) override { calls.push_back("load " + name(page) + " " + url); }
  void reload_page(PageId page) override { calls.push_back("reload " + name(page)); }
  void unload_page(PageId page) override { calls.push_back("unload " + name(page)); }
  std::string page_address(PageId page) override { return address[page]; }
  void deliver(PageId page, const std::string& batch_json) override { deliveries.push_back({page, batch_json}); }
  std::optional<Bytes> embedded_file(std::string_view file) override {
    const auto it = files.find(std::string(file));
    if (it == files.end()) return std::nullopt;
    return Bytes{it->second.data(), it->second.size(), nullptr};
  }
  void show_window(PageId page) override { calls.push_back("show " + name(page)); }
  void hide_window(PageId page) override { calls.push_back("hide " + name(page)); }
  void minimize_window(PageId page) override { calls.push_back("minimize " + name(page)); }
  void toggle_maximize_window(PageId page) override { calls.push_back("toggle-maximize " + name(page)); }
  bool is_window_maximized(PageId page) override { return maximized[page]; }
  void start_window_drag(PageId page) override { calls.push_back("drag " + name(page)); }
  void request_window_close(PageId page) override { calls.push_back("close " + name(page)); }
  void apply_pet_window_settings(const AppSettings& settings) override {
    calls.push_back(std::string("apply-pet visible=") + (settings.pet_visible ? "1" : "0"));
  }
  void place_pet_bottom_right() override { calls.push_back("place-pet"); }
  void resize_pet_window(double width, double height) override {
    calls.push_back("resize-pet " + std::to_string(static_cast<int>(width)) + "x" +
                    std::to_string(static_cast<int>(height)));
  }
  void run_file_dialog(PageId parent, const FileDialogRequest& request,
                       std::function<void(std::optional<std::string>)> done) override {
    dialogs.push_back({parent, request, std::move(done)});
  }
  void open_external(const std::string& url) override { opened.push_back(url); }
  void log(LogLevel level, const std::string& message) override {
    logged.push_back((level == LogLevel::kDebug ? "debug: " : "warning: ") + message);
  }

  std::map<PageId, std::string> address;
  std::map<PageId, bool> maximized;
  std::map<std::string, std::string> files;  // embedded files by path ("/index.html")
  std::vector<Delivery> deliveries;
  std::vector<std::string> calls;  // window operations and page loads, in order
  std::vector<Dialog> dialogs;
  std::vector<std::string> opened;
  std::vector<std::string> logged;

 private:
  static std::string name(PageId page) { return std::string(page_label(page)); }

  std::mutex mu_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
};

}  // namespace kittora::testing
