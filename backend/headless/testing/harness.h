#pragma once
// kittora-headless (KITTORA_HEADLESS_BIN) driven by a test over its JSON lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "testing/child_process.h"

namespace kittora::testing {

// The program's options after --data-dir, with the credential key looked for
// under `config_dir` on Linux.
inline ChildOptions harness_options(const std::filesystem::path& data_dir, const std::filesystem::path& config_dir,
                                    std::vector<std::string> extra = {},
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  ChildOptions options;
  options.args = {"--data-dir", data_dir.string()};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.set_env = {{"XDG_CONFIG_HOME", config_dir.string()}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  return options;
}

class Harness {
 public:
  Harness(const std::filesystem::path& data_dir, const std::filesystem::path& config_dir,
          std::vector<std::string> extra = {}, std::vector<std::pair<std::string, std::string>> env = {})
      : child_(KITTORA_HEADLESS_BIN, harness_options(data_dir, config_dir, std::move(extra), std::move(env))) {
    EXPECT_TRUE(child_.started()) << KITTORA_HEADLESS_BIN;
  }
  // Sends one request and returns its answer; events seen meanwhile are kept.
  Json request(Json msg) {
    msg["id"] = ++next_id_;
    return request_line(msg.dump(), next_id_);
  }
  // Sends one line as it stands and waits for the answer to `id`.
  Json request_line(const std::string& text, int id) {
    next_id_ = id;
    child_.write(text + "\n");
    while (auto line = child_.read_line()) {
      Json reply = Json::parse(*line);
      if (reply.contains("id") && reply["id"] == next_id_) return reply;
      if (to_control_centre(reply) && reply.contains("event")) {
        events.push_back(reply);
      } else {
        elsewhere.push_back(reply);
      }
    }
    return Json{{"err", "harness closed its output"}};
  }
  // Reads on until an event `accept` takes arrives and returns it (kept in
  // `events` too); nothing when the output ends first or `within` has passed,
  // which is seen as lines arrive (a statistics tick comes at least every few
  // seconds).
  std::optional<Json> wait_for_event(const std::function<bool(const Json&)>& accept,
                                     std::chrono::seconds within = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = child_.read_line();
      if (!line) return std::nullopt;
      Json message = Json::parse(*line);
      if (!to_control_centre(message) || !message.contains("event")) continue;
      events.push_back(message);
      if (accept(message)) return message;
    }
    return std::nullopt;
  }
  // The harness speaks as the control centre's page: what reaches the pet's
  // page, window operations and dialogs are not its own. Answers to the
  // harness itself (injections, fetches) name no page.
  static bool to_control_centre(const Json& line) {
    if (line.contains("window") || line.contains("dialog") || line.contains("open_external")) return false;
    return !line.contains("page") || line["page"] == "dashboard";
  }
  int close_input_and_wait() { return child_.wait(); }
  // Sends the stop request with stdin still open and waits for the exit code.
  std::optional<int> stop_and_wait(StopRequest request) { return child_.request_stop(request); }
  std::vector<Json> events;
  // Every other line seen meanwhile: the pet's, window operations, dialogs.
  std::vector<Json> elsewhere;

 private:
  ChildProcess child_;
  int next_id_ = 0;
};

}  // namespace kittora::testing
