#pragma once
// The bridge's messages as text: a request {id, cmd, args} from a page, the
// answer {id, ok} or {id, err}, and an event {event, payload}. Shared by the
// window shells and the headless harness, which speak the same messages.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/result.h"

namespace kittora {

// Answer for a request without a command name.
inline constexpr const char* kMissingCommand = "请求缺少命令名";

// Serialises for a page. Text from outside (clipboard, files) may hold
// invalid UTF-8; it is replaced by U+FFFD rather than failing the message.
std::string json_text(const Json& value);

// {"id":<id>,"ok":<value>} or {"id":<id>,"err":"<text>"}.
std::string answer_text(const Json& id, const Result<Json>& result);

// {"event":"<event>","payload":<payload>}; an empty payload reads as null.
// `payload_json` is already JSON text and is copied unchanged.
std::string event_text(std::string_view event, std::string_view payload_json);

struct BridgeRequest {
  Json id;
  std::string cmd;
  Json args;  // an object; a missing or null "args" reads as {}
};

// A request that cannot be served: answer `error` to `id`, or answer nothing
// when `id` is null (there is no id to answer).
struct UnreadRequest {
  Json id;
  std::string error;
};

// Reads one request as a page sent it. `id_hint` is the id as the toolkit
// read it on its own (null or absent when it could not), so a request whose
// text cannot be read is still answered.
std::variant<BridgeRequest, UnreadRequest> read_request(std::string_view message_json,
                                                        const std::optional<Json>& id_hint = {});

}  // namespace kittora
