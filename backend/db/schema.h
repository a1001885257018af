#pragma once
// The data file's layout and its version (PRAGMA user_version). One ordered
// list of migrations brings an older file to the version this program writes;
// new tables and columns arrive only through a new entry at its end. At every
// open each table of the program is checked against what the migrations
// build: what can be mended without touching a stored row (a missing table,
// column with its default, or index) is mended; anything else stops the
// start, and the file is left as it was.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace kittora {

// The version this program writes. Files written before versioning read 0
// and have the version-1 layout, possibly without the tables added later.
inline constexpr int kSchemaVersion = 2;

struct Migration {
  int version;      // the file's version once it has run
  const char* sql;  // statements run inside the open's one transaction
};

// In order of version, 1 to kSchemaVersion without gaps.
const std::vector<Migration>& schema_migrations();

// Brings the file open on `conn` (`path` names it in messages) to
// kSchemaVersion in one transaction: the file's tables are checked against the
// layout of its own version, mended, migrated, checked against the layout of
// this version and stamped. Before a change to a file that holds anything, a
// copy of it is kept beside it (`<file>.bak-v<its version>`, numbered when
// that name is taken). Fails with one Chinese sentence naming the file, and
// then nothing of the file has changed: a file of a newer version, a table
// that cannot be mended, a failed copy or migration.
Status prepare_schema(sqlite3* conn, const std::filesystem::path& path);

// The file's name for messages to the user (UTF-8 on every system).
std::string display_path(const std::filesystem::path& path);

}  // namespace kittora
