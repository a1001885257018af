#include "db/schema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "db/database.h"

namespace kittora {
namespace {

// The layout of the first versioned file: the tables and indexes of the
// unversioned files before it, each created only where missing because such
// a file may predate some of them.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS daily_stats (
  date TEXT PRIMARY KEY,
  key_count INTEGER NOT NULL DEFAULT 0,
  left_clicks INTEGER NOT NULL DEFAULT 0,
  right_clicks INTEGER NOT NULL DEFAULT 0,
  middle_clicks INTEGER NOT NULL DEFAULT 0,
  scroll_count INTEGER NOT NULL DEFAULT 0,
  mouse_distance_px REAL NOT NULL DEFAULT 0.0,
  active_seconds INTEGER NOT NULL DEFAULT 0,
  peak_kpm INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS hourly_stats (
  date TEXT NOT NULL,
  hour INTEGER NOT NULL,
  key_count INTEGER NOT NULL DEFAULT 0,
  mouse_clicks INTEGER NOT NULL DEFAULT 0,
  scroll_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (date, hour)
);
CREATE TABLE IF NOT EXISTS key_stats (
  date TEXT NOT NULL,
  key_code TEXT NOT NULL,
  key_label TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (date, key_code)
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS achievements (
  id TEXT PRIMARY KEY,
  unlocked_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS clipboard_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  content_hash TEXT NOT NULL UNIQUE,
  category TEXT NOT NULL,
  content TEXT NOT NULL,
  image_data TEXT,
  char_count INTEGER NOT NULL DEFAULT 0,
  copy_count INTEGER NOT NULL DEFAULT 1,
  pinned INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_clipboard_updated ON clipboard_items (pinned DESC, updated_at DESC);
-- The panel's listing reads every column it needs that is stored after the
-- picture data from here: reaching them in the row would walk megabytes of
-- overflow pages per picture.
CREATE INDEX IF NOT EXISTS idx_clipboard_list ON clipboard_items (pinned DESC, updated_at DESC, id DESC, char_count, copy_count, created_at, image_data IS NOT NULL);
-- The per-key ranking and the night-time total read every day of history on
-- each snapshot: covering indexes turn those full-table scans with a
-- temporary sort into ordered index scans.
CREATE INDEX IF NOT EXISTS idx_key_stats_code ON key_stats (key_code, key_label, count);
CREATE INDEX IF NOT EXISTS idx_hourly_stats_hour ON hourly_stats (hour, key_count, mouse_clicks);
)sql";

// Keys and clicks per program and day, only while the user has turned that on.
// Counts only: neither which keys nor any window's title.
constexpr const char* kVersion2 = R"sql(
CREATE TABLE IF NOT EXISTS program_stats (
  date TEXT NOT NULL,
  program TEXT NOT NULL,
  key_count INTEGER NOT NULL DEFAULT 0,
  click_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (date, program)
);
-- The keys ranking of a long span groups by key within the span's dates:
-- read in key order from here, it needs neither the table nor a sort.
CREATE INDEX IF NOT EXISTS idx_key_stats_span ON key_stats (key_code, date, key_label, count);
)sql";

struct ConnectionCloser {
  void operator()(sqlite3* conn) const { sqlite3_close_v2(conn); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct Column {
  std::string name;  // lower case: SQLite's names are case-insensitive
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_sql;
  int pk = 0;  // 1-based position in the primary key, 0 outside it
};

// One table of a file as SQLite describes it. Unique keys are the column
// names of each complete unique index (the primary key's among them),
// sorted, so two files compare whatever order they were declared in.
struct TableLayout {
  std::string kind;  // "table", "view", "virtual", "shadow"; empty when absent
  std::string sql;
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> unique_keys;
};

struct IndexLayout {
  std::string name;
  std::string sql;
};

// What the migrations build on an empty file, in their order.
struct Reference {
  std::vector<std::pair<std::string, TableLayout>> tables;
  std::vector<IndexLayout> indexes;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// SQLite's column affinity for a declared type.
std::string affinity(const std::string& declared) {
  std::string t = declared;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
  auto has = [&t](const char* part) { return t.find(part) != std::string::npos; };
  if (has("INT")) return "INTEGER";
  if (has("CHAR") || has("CLOB") || has("TEXT")) return "TEXT";
  if (has("BLOB") || t.empty()) return "BLOB";
  if (has("REAL") || has("FLOA") || has("DOUB")) return "REAL";
  return "NUMERIC";
}

Status exec(sqlite3* conn, const std::string& sql) {
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Error{sqlite_error(conn)};
  return {};
}

Result<int64_t> read_int(sqlite3* conn, const char* sql) {
  Statement q(conn, sql);
  if (!q.ok() || q.step() != SQLITE_ROW) return Error{sqlite_error(conn)};
  return static_cast<int64_t>(sqlite3_column_int64(q.get(), 0));
}

std::string column_text(const Statement& q, int col) {
  const unsigned char* p = sqlite3_column_text(q.get(), col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(q.get(), col)))
           : std::string();
}

Result<TableLayout> read_table(sqlite3* conn, const std::string& name) {
  TableLayout t;
  {
    Statement q(conn, "SELECT type FROM pragma_table_list(?1) WHERE schema = 'main'");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, name);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return t;
    if (rc != SQLITE_ROW) return Error{sqlite_error(conn)};
    t.kind = column_text(q, 0);
  }
  {
    Statement q(conn, "SELECT sql FROM sqlite_master WHERE name = ?1 AND type IN ('table', 'view')");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, name);
    if (q.step() == SQLITE_ROW) t.sql = column_text(q, 0);
  }
  {
    Statement q(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, name);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      Column c;
      c.name = lower(column_text(q, 0));
      c.type = column_text(q, 1);
      c.not_null = sqlite3_column_int(q.get(), 2) != 0;
      if (!q.is_null(3)) c.default_sql = column_text(q, 3);
      c.pk = sqlite3_column_int(q.get(), 4);
      t.columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
  }
  std::vector<std::string> unique_indexes;
  {
    Statement q(conn, "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1 AND partial = 0");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, name);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) unique_indexes.push_back(column_text(q, 0));
    if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
  }
  for (const std::string& index : unique_indexes) {
    Statement q(conn, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, index);
    std::vector<std::string> key;
    int rc;
    // An expression in the index has no name and so matches no key of ours.
    while ((rc = q.step()) == SQLITE_ROW) key.push_back(q.is_null(0) ? "(expr)" : lower(column_text(q, 0)));
    if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    std::sort(key.begin(), key.end());
    t.unique_keys.push_back(std::move(key));
  }
  return t;
}

// Runs the migrations up to `version` on an empty database in memory.
Result<Reference> build_reference(int version) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string msg = raw ? sqlite_error(raw) : "out of memory";
    sqlite3_close_v2(raw);
    return Error{msg};
  }
  Connection conn(raw);
  for (const Migration& m : schema_migrations()) {
    if (m.version > version) break;
    if (Status s = exec(raw, m.sql); !s) return Error{s.error()};
  }
  Reference ref;
  std::vector<std::string> names;
  {
    Statement q(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) names.push_back(column_text(q, 0));
    if (rc != SQLITE_DONE) return Error{sqlite_error(raw)};
  }
  for (const std::string& name : names) {
    auto table = read_table(raw, name);
    if (!table) return Error{table.error()};
    ref.tables.emplace_back(name, std::move(table).value());
  }
  Statement q(raw, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid");
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) ref.indexes.push_back({column_text(q, 0), column_text(q, 1)});
  if (rc != SQLITE_DONE) return Error{sqlite_error(raw)};
  return ref;
}

std::string key_text(const std::vector<std::string>& key) {
  std::string out = "(";
  for (size_t i = 0; i < key.size(); ++i) out += (i ? ", " : "") + key[i];
  return out + ")";
}

std::vector<std::string> primary_key(const TableLayout& t) {
  std::vector<const Column*> in_key;
  for (const Column& c : t.columns) {
    if (c.pk > 0) in_key.push_back(&c);
  }
  std::sort(in_key.begin(), in_key.end(), [](const Column* a, const Column* b) { return a->pk < b->pk; });
  std::vector<std::string> names;
  for (const Column* c : in_key) names.push_back(c->name);
  return names;
}

bool has_key(const std::vector<std::vector<std::string>>& keys, const std::vector<std::string>& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Compares a table of the file with the program's. What differs in a way the
// program's reading and writing would trip over goes to `faults`; a missing
// column that can be added without a value per row (it has a default or may
// be NULL, and no key holds it) goes to `mends` as the statement adding it.
void compare_table(const std::string& name, const TableLayout& want, const TableLayout& have,
                   std::vector<std::string>& faults, std::vector<std::string>& mends) {
  auto find = [](const TableLayout& t, const std::string& column) -> const Column* {
    for (const Column& c : t.columns) {
      if (c.name == column) return &c;
    }
    return nullptr;
  };
  for (const Column& c : want.columns) {
    const Column* found = find(have, c.name);
    if (!found) {
      bool keyed = c.pk > 0;
      for (const auto& key : want.unique_keys) {
        keyed = keyed || std::find(key.begin(), key.end(), c.name) != key.end();
      }
      if (!keyed && (!c.not_null || c.default_sql)) {
        std::string add = "ALTER TABLE \"" + name + "\" ADD COLUMN \"" + c.name + "\" " + c.type;
        if (c.not_null) add += " NOT NULL";
        if (c.default_sql) add += " DEFAULT " + *c.default_sql;
        mends.push_back(std::move(add));
      } else {
        faults.push_back("缺少列 " + c.name);
      }
    } else if (affinity(found->type) != affinity(c.type)) {
      faults.push_back("列 " + c.name + " 的类型为 " + (found->type.empty() ? "空" : found->type) + "，应为 " + c.type);
    }
  }
  // Our inserts name only our columns: another column that must be given a
  // value makes every one of them fail.
  for (const Column& c : have.columns) {
    if (!find(want, c.name) && c.not_null && !c.default_sql && c.pk == 0) {
      faults.push_back("多出必须填写的列 " + c.name);
    }
  }
  const auto want_pk = primary_key(want);
  const auto have_pk = primary_key(have);
  if (want_pk != have_pk) {
    faults.push_back("主键为 " + (have_pk.empty() ? std::string("空") : key_text(have_pk)) + "，应为 " +
                     key_text(want_pk));
  }
  // Our upserts name their conflict target, and another unique key would
  // refuse rows the program counts as distinct.
  for (const auto& key : want.unique_keys) {
    if (!has_key(have.unique_keys, key)) faults.push_back("缺少唯一约束 " + key_text(key));
  }
  for (const auto& key : have.unique_keys) {
    if (!has_key(want.unique_keys, key)) faults.push_back("多出唯一约束 " + key_text(key));
  }
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// Checks the file's tables against `ref` and mends what can be mended; a
// table that cannot be stops it before anything is changed.
Status reconcile(sqlite3* conn, const Reference& ref, const std::string& file) {
  std::vector<std::string> bad_tables;
  std::vector<std::string> create_tables;
  std::vector<std::string> add_columns;
  for (const auto& [name, want] : ref.tables) {
    auto have = read_table(conn, name);
    if (!have) return Error{"无法检查数据文件 " + file + " 中的表 " + name + "：" + have.error()};
    const TableLayout& t = have.value();
    if (t.kind.empty()) {
      create_tables.push_back(want.sql);
      continue;
    }
    if (t.kind != "table") {
      bad_tables.push_back(name + "（" + (t.kind == "view" ? "是视图而不是数据表" : "不是普通的数据表") + "）");
      continue;
    }
    std::vector<std::string> faults;
    std::vector<std::string> mends;
    compare_table(name, want, t, faults, mends);
    if (!faults.empty()) {
      bad_tables.push_back(name + "（" + joined(faults, "；") + "）");
    } else {
      add_columns.insert(add_columns.end(), mends.begin(), mends.end());
    }
  }
  if (!bad_tables.empty()) {
    return Error{"数据文件 " + file + " 中的表 " + joined(bad_tables, "、") +
                 "与本程序所需的结构不符，无法自动修复；为保护数据，文件未做任何改动"};
  }
  std::vector<std::string> create_indexes;
  for (const IndexLayout& index : ref.indexes) {
    Statement q(conn, "SELECT 1 FROM sqlite_master WHERE name = ?1");
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, index.name);
    const int rc = q.step();
    if (rc == SQLITE_DONE) {
      create_indexes.push_back(index.sql);
    } else if (rc != SQLITE_ROW) {
      return Error{sqlite_error(conn)};
    }
  }
  // Every statement is the reference's own text (our names, types and
  // defaults); nothing read from the file goes into one.
  for (const auto* list : {&create_tables, &add_columns, &create_indexes}) {
    for (const std::string& sql : *list) {
      if (Status s = exec(conn, sql); !s) {
        return Error{"无法修复数据文件 " + file + " 的结构，文件保持原样：" + s.error()};
      }
    }
  }
  return {};
}

// Keeps a copy of the file, as the connection sees it, beside it. An
// earlier copy of the same version is never replaced.
Status keep_copy(sqlite3* conn, const std::filesystem::path& path, int64_t version) {
  const std::string file = display_path(path);
  std::filesystem::path base = path;
  base += ".bak-v" + std::to_string(version);
  std::filesystem::path target = base;
  const std::string refused = "升级前无法在数据文件 " + file + " 旁保留副本，文件保持原样：";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(target, ec); ++n) {
    if (n > 100) return Error{refused + "备份文件名已用尽"};
    target = base;
    target += "." + std::to_string(n);
  }
  if (ec) return Error{refused + ec.message()};
  Statement q(conn, "VACUUM INTO ?1");
  if (q.ok()) q.bind(1, display_path(target));
  if (!q.ok() || q.step() != SQLITE_DONE) {
    const std::string msg = sqlite_error(conn);
    std::filesystem::remove(target, ec);  // a partial copy of ours
    return Error{refused + msg};
  }
  return {};
}

}  // namespace

const std::vector<Migration>& schema_migrations() {
  static const std::vector<Migration> list = {
      {1, kVersion1},
      {2, kVersion2},
  };
  return list;
}

std::string display_path(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

Status prepare_schema(sqlite3* conn, const std::filesystem::path& path) {
  const std::string file = display_path(path);
  auto stored = read_int(conn, "PRAGMA user_version");
  if (!stored) return Error{"无法打开数据文件 " + file + "：" + stored.error()};
  const int64_t version = stored.value();
  if (version > kSchemaVersion) {
    return Error{"数据文件 " + file + " 的数据版本为 " + std::to_string(version) +
                 "，由更新版本的 Kittora 写入（本程序只支持到版本 " + std::to_string(kSchemaVersion) +
                 "），为保护数据未做任何改动，请使用新版本打开"};
  }
  if (version < 0) {
    return Error{"数据文件 " + file + " 的数据版本 " + std::to_string(version) +
                 " 不是 Kittora 写入的，为保护数据未做任何改动"};
  }
  auto objects = read_int(conn, "SELECT count(*) FROM sqlite_master");
  if (!objects) return Error{"无法读取数据文件 " + file + " 的结构：" + objects.error()};
  // A new file holds nothing worth a copy.
  const bool empty = objects.value() == 0;

  std::map<int, Reference> references;
  auto reference = [&references, &file](int at) -> Result<const Reference*> {
    auto it = references.find(at);
    if (it == references.end()) {
      auto built = build_reference(at);
      if (!built) return Error{"无法检查数据文件 " + file + " 的结构：" + built.error()};
      it = references.emplace(at, std::move(built).value()).first;
    }
    return &it->second;
  };

  bool copied = false;
  for (;;) {
    Transaction tx(conn);
    if (!tx.began()) return Error{"无法打开数据文件 " + file + "：" + sqlite_error(conn)};
    auto cookie = read_int(conn, "PRAGMA schema_version");
    if (!cookie) return Error{"无法读取数据文件 " + file + " 的结构：" + cookie.error()};
    const int64_t rows_changed = sqlite3_total_changes64(conn);
    if (!empty) {
      auto own = reference(std::max<int>(static_cast<int>(version), 1));
      if (!own) return Error{own.error()};
      if (Status s = reconcile(conn, *own.value(), file); !s) return s;
    }
    for (const Migration& m : schema_migrations()) {
      if (m.version <= version) continue;
      if (Status s = exec(conn, m.sql); !s) {
        return Error{"数据文件 " + file + " 升级到版本 " + std::to_string(m.version) +
                     " 失败，文件保持原样：" + s.error()};
      }
    }
    if (version < kSchemaVersion) {
      auto current = reference(kSchemaVersion);
      if (!current) return Error{current.error()};
      if (Status s = reconcile(conn, *current.value(), file); !s) return s;
    }
    auto after = read_int(conn, "PRAGMA schema_version");
    if (!after) return Error{"无法读取数据文件 " + file + " 的结构：" + after.error()};
    // The schema cookie moves with every change of layout; a migration may
    // change rows too.
    const bool changed = after.value() != cookie.value() || sqlite3_total_changes64(conn) != rows_changed;
    if (changed && !empty && !copied) {
      // Undo, copy the file as it was, then do the same again for good.
      tx.rollback();
      if (Status s = keep_copy(conn, path, version); !s) return s;
      copied = true;
      continue;
    }
    if (version != kSchemaVersion) {
      if (Status s = exec(conn, "PRAGMA user_version = " + std::to_string(kSchemaVersion)); !s) {
        return Error{"数据文件 " + file + " 升级失败，文件保持原样：" + s.error()};
      }
    }
    if (!tx.commit()) return Error{"数据文件 " + file + " 升级失败，文件保持原样：" + sqlite_error(conn)};
    return {};
  }
}

}  // namespace kittora
