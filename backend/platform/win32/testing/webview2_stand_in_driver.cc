#include "platform/win32/testing/webview2_stand_in_driver.h"

#include "platform/win32/testing/app_process_win32.h"

namespace kittora::testing_win32 {

StandInDriver::StandInDriver(const std::wstring& name, std::chrono::milliseconds patience) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  eventually(
      [&] {
        pipe_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return pipe_ != INVALID_HANDLE_VALUE;
      },
      patience);
}

StandInDriver::~StandInDriver() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
}

Result<Json> StandInDriver::call(Json request) {
  if (!connected()) return Error{"not connected to the stand-in"};
  request["id"] = ++next_id_;
  const std::string line = request.dump() + "\n";
  DWORD written = 0;
  if (!WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return Error{"the stand-in's pipe is closed"};
  }
  while (auto answer = read_line()) {
    if ((*answer)["id"] != next_id_) continue;
    if (answer->contains("ok")) return (*answer)["ok"];
    return Error{answer->value("err", std::string("an answer without ok or err"))};
  }
  return Error{"the stand-in's pipe is closed"};
}

Json StandInDriver::state() {
  Result<Json> state = call({{"op", "state"}});
  return state.ok() ? state.value() : Json::object();
}

std::optional<Json> StandInDriver::read_line() {
  for (;;) {
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      return message;
    }
    char chunk[65536];
    DWORD got = 0;
    if (!ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
    buffer_.append(chunk, got);
  }
}

StandInPage::StandInPage(StandInDriver& driver, Json view) : driver_(driver), view_(std::move(view)) {
  if (Result<Json> posted = driver_.call({{"op", "posted"}, {"view", view_}, {"from", 0}}); posted.ok()) {
    next_posted_ = posted.value()["next"].get<size_t>();
    view_ = posted.value()["view"];  // this view, also once a newer one is in its window
  }
}

bool StandInPage::post(const Json& message) {
  Result<Json> sent = driver_.call({{"op", "message"}, {"view", view_}, {"json", message.dump()}});
  return sent.ok() && sent.value().value("delivered", false);
}

bool StandInPage::read_posted() {
  Result<Json> posted = driver_.call({{"op", "posted"}, {"view", view_}, {"from", next_posted_}});
  if (!posted.ok()) return false;
  next_posted_ = posted.value()["next"].get<size_t>();
  for (const Json& entry : posted.value()["messages"]) {
    // What the page never received (no document, a navigation under way) is
    // not read by it either.
    if (!entry["delivered"].get<bool>()) continue;
    const Json batch = Json::parse(entry["json"].get<std::string>(), nullptr, false);
    if (!batch.is_array()) continue;  // the bridge script drops anything but a batch
    for (const Json& message : batch) {
      if (message.contains("event")) {
        events.push_back(message);
      } else {
        inbox_.push_back(message);
      }
    }
  }
  return true;
}

Json StandInPage::call(const std::string& cmd, Json args) {
  const int id = ++next_id_;
  if (!post({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}})) return Json();
  Json answer;
  eventually([&] {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if ((*it)["id"] == id) {
        answer = *it;
        inbox_.erase(it);
        return true;
      }
    }
    return !read_posted();
  });
  return answer;
}

std::optional<Json> StandInPage::wait_event(const std::string& name, std::chrono::milliseconds patience) {
  std::optional<Json> payload;
  eventually(
      [&] {
    for (auto it = events.begin(); it != events.end(); ++it) {
      if ((*it)["event"] == name) {
        payload = (*it)["payload"];
        events.erase(events.begin(), it + 1);
        return true;
      }
    }
    return !read_posted();
      },
      patience);
  return payload;
}

}  // namespace kittora::testing_win32
