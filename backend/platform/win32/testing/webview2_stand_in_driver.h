#pragma once
// The test's end of the WebView2 stand-in (webview2_stand_in_protocol.h): its
// pipe, and a page played through it the way the engine's bridge script
// plays one (requests posted as web messages, answers and events read back
// from what the engine posted with PostWebMessageAsJson).
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kittora::testing_win32 {

class StandInDriver {
 public:
  // Connects to \\.\pipe\<name>, waiting up to `patience` for the stand-in
  // in the program to open it.
  StandInDriver(const std::wstring& name, std::chrono::milliseconds patience);
  ~StandInDriver();
  StandInDriver(const StandInDriver&) = delete;
  StandInDriver& operator=(const StandInDriver&) = delete;
  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }

  // One request; its "ok" value, or the stand-in's error text.
  Result<Json> call(Json request);
  // The whole record ({} when the stand-in cannot be reached).
  Json state();

 private:
  std::optional<Json> read_line();
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::string buffer_;
  int next_id_ = 0;
};

// The page in one view, named as the stand-in names views (a number or the
// parent window's class, which names the window's view of the moment).
class StandInPage {
 public:
  // Reads only what the engine posts from now on.
  StandInPage(StandInDriver& driver, Json view);

  // Posts `message` as the bridge script's postMessage does; false when the
  // host never received it.
  bool post(const Json& message);
  // Sends {id, cmd, args} and returns the answer ({id, ok} or {id, err});
  // null when none came within the patience. Events seen meanwhile are kept.
  Json call(const std::string& cmd, Json args = Json::object());
  // The payload of the next event `name`, waiting for it; kept events first.
  std::optional<Json> wait_event(const std::string& name,
                                 std::chrono::milliseconds patience = std::chrono::seconds(60));
  // Messages the engine posted (each one a batch), read so far.
  std::vector<Json> events;

 private:
  // Reads what the engine posted since last time into `inbox_`; false when
  // the stand-in did not answer.
  bool read_posted();
  StandInDriver& driver_;
  Json view_;
  size_t next_posted_ = 0;
  std::vector<Json> inbox_;  // answers not yet taken
  int next_id_ = 0;
};

}  // namespace kittora::testing_win32
