#include "commands/command_table.h"

#include <cmath>
#include <limits>

#include "db/stats_backup.h"
#include "models/settings.h"

namespace kittora {
namespace {

bool is_unsigned_integer(const Json& v, uint64_t max) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= max;
  if (v.is_number_integer()) {
    int64_t x = v.get<int64_t>();
    return x >= 0 && static_cast<uint64_t>(x) <= max;
  }
  return false;
}

// Why the value does not fit the type, or empty when it does.
std::string mismatch(const Json* v, ArgType type) {
  const bool missing = v == nullptr;
  switch (type) {
    case ArgType::kString:
      return !missing && v->is_string() ? "" : "must be a string";
    case ArgType::kBool:
      return !missing && v->is_boolean() ? "" : "must be true or false";
    case ArgType::kNumber:
      return !missing && v->is_number() ? "" : "must be a number";
    case ArgType::kU32:
      return !missing && is_unsigned_integer(*v, std::numeric_limits<uint32_t>::max())
                 ? ""
                 : "must be a whole number from 0 to 4294967295";
    case ArgType::kU64:
      return !missing && is_unsigned_integer(*v, std::numeric_limits<uint64_t>::max())
                 ? ""
                 : "must be a whole number of 0 or more";
    case ArgType::kI64:
      return !missing && v->is_number_integer() ? "" : "must be a whole number";
    case ArgType::kSettings: {
      if (missing) return "must be a settings record";
      auto parsed = settings_from_json(*v);
      return parsed.ok() ? "" : parsed.error();
    }
    case ArgType::kStatsBackup: {
      if (missing) return "must be a backup's snapshot";
      auto parsed = stats_rows_from_snapshot(*v);
      return parsed.ok() ? "" : parsed.error();
    }
    case ArgType::kNullableString:
      return missing || v->is_null() || v->is_string() ? "" : "must be a string or null";
    case ArgType::kNullableU64:
      return missing || v->is_null() ||
                     is_unsigned_integer(*v, std::numeric_limits<uint64_t>::max())
                 ? ""
                 : "must be a whole number of 0 or more, or null";
  }
  return "has an unknown type";
}

}  // namespace

void CommandTable::add(std::string name, std::vector<ArgSpec> args, SyncHandler handler) {
  add_async(std::move(name), std::move(args),
            [handler = std::move(handler)](const Json& a, Reply reply) { reply(handler(a)); });
}

void CommandTable::add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler) {
  commands_[std::move(name)] = Entry{std::move(args), std::move(handler)};
}

bool CommandTable::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

Status CommandTable::decode(std::string_view name, const Json& args) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return Error{"unknown command \"" + std::string(name) + "\""};
  if (!args.is_null() && !args.is_object()) {
    return Error{"command \"" + std::string(name) + "\": arguments must be a JSON object"};
  }
  for (const ArgSpec& spec : it->second.args) {
    const Json* value = nullptr;
    if (args.is_object()) {
      if (auto found = args.find(spec.name); found != args.end()) value = &*found;
    }
    std::string why = mismatch(value, spec.type);
    if (!why.empty()) {
      const bool missing_required = value == nullptr && spec.type != ArgType::kNullableString &&
                                    spec.type != ArgType::kNullableU64;
      return Error{"command \"" + std::string(name) + "\": argument \"" + spec.name + "\" " +
                   (missing_required ? "is missing" : why)};
    }
  }
  return {};
}

void CommandTable::dispatch(std::string_view name, const Json& args, Reply reply) const {
  Status decoded = decode(name, args);
  if (!decoded) {
    reply(Error{decoded.error()});
    return;
  }
  const Json empty = Json::object();
  try {
    commands_.find(name)->second.handler(args.is_object() ? args : empty, reply);
  } catch (const std::exception& e) {
    // Nothing unwinds into the bridge: the page gets the failure as text.
    reply(Error{e.what()});
  }
}

Result<Json> CommandTable::call(std::string_view name, const Json& args) const {
  std::optional<Result<Json>> out;
  dispatch(name, args, [&](Result<Json> r) { out.emplace(std::move(r)); });
  if (!out) return Error{"command \"" + std::string(name) + "\" did not answer synchronously"};
  return std::move(*out);
}

}  // namespace kittora
