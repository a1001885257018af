#include "headless/stdio_shell_host.h"

#include <cstdlib>

#include "models/settings.h"
#include "shell/bridge_text.h"

namespace kittora {

StdioShellHost::StdioShellHost(std::FILE* out) : out_(out), core_(std::make_unique<ShellCore>(*this)) {}

StdioShellHost::~StdioShellHost() { core_.reset(); }

void StdioShellHost::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::function<void()> task;
    // A due timer first: it was due before the tasks posted since.
    if (!timers_.empty() && timers_.begin()->first <= now) {
      task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    } else if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    } else if (!input_.empty()) {
      task = std::move(input_.front());
      input_.pop_front();
    } else if (quit_) {
      return;
    } else if (!timers_.empty()) {
      wake_.wait_until(lock, timers_.begin()->first);
      continue;
    } else {
      wake_.wait(lock);
      continue;
    }
    lock.unlock();
    task();
    lock.lock();
  }
}

void StdioShellHost::quit() {
  std::lock_guard<std::mutex> lock(mu_);
  quit_ = true;
  wake_.notify_all();
}

void StdioShellHost::post_to_main(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

void StdioShellHost::post_input(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  input_.push_back(std::move(task));
  wake_.notify_all();
}

void StdioShellHost::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  // Timers of the same deadline run in the order posted (multimap keeps it).
  timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  wake_.notify_all();
}

void StdioShellHost::write_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(out_mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void StdioShellHost::window_line(const char* operation, PageId page, Json extra) {
  extra["window"] = operation;
  extra["page"] = std::string(page_label(page));
  write_line(json_text(extra));
}

void StdioShellHost::load_page(PageId page, const std::string& url) {
  address_[page] = url;
  window_line("load_page", page, Json{{"url", url}});
  // The document is there at once: no engine loads it.
  post_to_main([this, page] { core_->on_page_loaded(page); });
}

void StdioShellHost::reload_page(PageId page) {
  window_line("reload_page", page, Json{{"url", address_[page]}});
  post_to_main([this, page] { core_->on_page_loaded(page); });
}

void StdioShellHost::unload_page(PageId page) {
  address_[page].clear();
  window_line("unload_page", page);
}

void StdioShellHost::deliver(PageId page, const std::string& batch_json) {
  const Json batch = Json::parse(batch_json, nullptr, /*allow_exceptions=*/false);
  if (!batch.is_array()) return;
  for (Json message : batch) {
    message["page"] = std::string(page_label(page));
    write_line(json_text(message));
  }
}

void StdioShellHost::request_window_close(PageId page) {
  window_line("request_window_close", page);
  // As a window manager would, after the request has returned.
  post_to_main([this, page] {
    if (core_->on_close_request(page)) window_line("closed", page);
  });
}

void StdioShellHost::apply_pet_window_settings(const AppSettings& settings) {
  window_line("apply_pet_window_settings", PageId::kPet,
              Json{{"visible", settings.pet_visible}, {"clickThrough", settings.pet_click_through}});
}

void StdioShellHost::resize_pet_window(double width, double height) {
  window_line("resize_pet_window", PageId::kPet, Json{{"width", width}, {"height", height}});
}

void StdioShellHost::run_file_dialog(PageId parent, const FileDialogRequest& request,
                                     std::function<void(std::optional<std::string> path)> done) {
  const Json dialog{{"save", request.save},
                    {"title", request.title},
                    {"defaultName", request.default_name},
                    {"filterName", request.filter_name},
                    {"filterExtension", request.filter_extension}};
  write_line(json_text(Json{{"dialog", dialog}, {"page", std::string(page_label(parent))}}));
  std::optional<std::string> answer;
  if (!dialog_answers_.empty()) {
    answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
  }
  post_to_main([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void StdioShellHost::open_external(const std::string& url) {
  write_line(json_text(Json{{"open_external", url}}));
}

void StdioShellHost::log(LogLevel level, const std::string& message) {
  if (level == LogLevel::kWarning) std::fprintf(stderr, "kittora-headless: %s\n", message.c_str());
}

}  // namespace kittora
