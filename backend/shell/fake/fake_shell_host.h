#pragma once
// A toolkit for tests of the shell core: posted tasks wait until the test runs
// them on its own thread (the "main loop"), deliveries and window operations
// are recorded, dialogs are answered by the test.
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
  void load_page(PageId page, const std::string& url) override { calls.push_back("load " + name(page) + " " + url); }
  void reload_page(PageId page) override { calls.push_back("reload " + name(page)); }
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
};

}  // namespace kittora::testing
