#include "shell/bridge_text.h"

#include "shell/bridge_message.h"

namespace kittora {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string answer_text(const Json& id, const Result<Json>& result) {
  Json message = Json::object();
  message["id"] = id;
  if (result.ok()) {
    message["ok"] = result.value();
  } else {
    message["err"] = result.error();
  }
  return json_text(message);
}

std::string event_text(std::string_view event, std::string_view payload_json) {
  std::string message;
  message.reserve(payload_json.size() + event.size() + 24);
  message += "{\"event\":";
  message += json_text(Json(std::string(event)));
  message += ",\"payload\":";
  message += payload_json.empty() ? std::string_view("null") : payload_json;
  message += '}';
  return message;
}

std::variant<BridgeRequest, UnreadRequest> read_request(std::string_view message_json,
                                                        const std::optional<Json>& id_hint) {
  const BridgeMessage read = parse_bridge_message(message_json);
  const Json& message = read.json;
  const char* unread_error = read.too_deep ? kTooDeepRequest : kUnreadableRequest;
  if (!message.is_object() || !message.contains("id")) {
    Json id = id_hint && !id_hint->is_discarded() ? *id_hint : Json(nullptr);
    return UnreadRequest{std::move(id), unread_error};
  }
  const Json& id = message["id"];
  if (read.too_deep) return UnreadRequest{id, unread_error};
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return UnreadRequest{id, kMissingCommand};
  Json args = message.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  return BridgeRequest{id, cmd->get<std::string>(), std::move(args)};
}

}  // namespace kittora
