#pragma once
// The one table of commands the page may call. Each command is declared once
// with its argument schema; decode() checks a request against it before any
// program code runs, so handlers see only well-typed arguments.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kittora {

enum class ArgType {
  kString,
  kBool,
  kNumber,          // any JSON number
  kU32,             // non-negative integer that fits 32 bits
  kU64,             // non-negative integer
  kI64,             // integer
  kSettings,        // an AppSettings record (every key optional, typed)
  kNullableString,  // string or null (a missing key reads as null)
  kNullableU64,     // non-negative integer or null (a missing key reads as null)
  kStatsBackup,     // a backup's snapshot whose statistics read (db/stats_backup.h)
};

struct ArgSpec {
  std::string name;
  ArgType type;
};

// Completion of one call. Called exactly once, on the main loop.
using Reply = std::function<void(Result<Json>)>;
using SyncHandler = std::function<Result<Json>(const Json& args)>;
using AsyncHandler = std::function<void(const Json& args, Reply reply)>;

class CommandTable {
 public:
  void add(std::string name, std::vector<ArgSpec> args, SyncHandler handler);
  void add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler);

  // Thread: main loop. Rejects an unknown name or undecodable arguments with a
  // message and without running the handler; otherwise runs it.
  void dispatch(std::string_view name, const Json& args, Reply reply) const;
  // Synchronous convenience for sync commands and tests.
  Result<Json> call(std::string_view name, const Json& args) const;

  bool has(std::string_view name) const;
  // Checks args against the schema of a known command.
  Status decode(std::string_view name, const Json& args) const;

 private:
  struct Entry {
    std::vector<ArgSpec> args;
    AsyncHandler handler;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace kittora
