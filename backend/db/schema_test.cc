#include "db/schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "db/database.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::query_text;

// Runs `sql` on a connection of its own, as another program would.
void raw_exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
  sqlite3_close(conn);
}

// The first column of the first row of `sql`, read by a connection of its own.
int64_t raw_int(const std::filesystem::path& file, const char* sql) {
  sqlite3* conn = nullptr;
  sqlite3_stmt* st = nullptr;
  int64_t value = -1000;
  if (sqlite3_open(file.string().c_str(), &conn) == SQLITE_OK &&
      sqlite3_prepare_v2(conn, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    value = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
  return value;
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class SchemaTest : public ::testing::Test {
 protected:
  std::shared_ptr<Database> open() {
    auto r = Database::open(file, clock, testing::test_cipher());
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : nullptr;
  }
  Result<std::shared_ptr<Database>> try_open() { return Database::open(file, clock, testing::test_cipher()); }

  // A file as this program leaves it, with a row in every table, then
  // changed by `damage` from outside; nothing of it is open afterwards.
  void make_file(const std::string& damage) {
    {
      auto db = open();
      ASSERT_TRUE(db);
      PendingDelta d;
      d.key_count = 7;
      d.peak_kpm = 90;
      d.hourly[23].key_count = 7;
      d.keys["A"] = KeyDelta{"A", 7};
      ASSERT_TRUE(db->flush_delta("2026-02-01", d).ok());
      AppSettings s;
      s.user_name = "小明";
      ASSERT_TRUE(db->save_settings(s).ok());
      query_text(*db, "INSERT INTO achievements VALUES ('keys_500', '2026-02-01 10:00')");
      query_text(*db,
                 "INSERT INTO clipboard_items (content_hash, category, content, char_count, created_at, updated_at) "
                 "VALUES ('h1', 'text', 'hello', 5, '2026-02-01 10:00:00', '2026-02-01 10:00:00')");
    }
    if (!damage.empty()) raw_exec(file, damage);
  }

  // The rows make_file stored, read back through the store.
  void expect_rows_kept(Database& db) {
    EXPECT_EQ(query_text(db, "SELECT key_count || '/' || peak_kpm FROM daily_stats WHERE date = '2026-02-01'"),
              "7/90");
    EXPECT_EQ(query_text(db, "SELECT hour || '/' || key_count FROM hourly_stats"), "23/7");
    EXPECT_EQ(query_text(db, "SELECT key_code || '/' || count FROM key_stats"), "A/7");
    EXPECT_EQ(db.get_settings().value().user_name, "小明");
    EXPECT_EQ(query_text(db, "SELECT id FROM achievements"), "keys_500");
    EXPECT_EQ(query_text(db, "SELECT content FROM clipboard_items"), "hello");
  }

  std::vector<std::string> copies() {
    std::vector<std::string> found;
    for (const std::string& name : names_in(dir.path())) {
      if (name.rfind("kittora.db.bak", 0) == 0) found.push_back(name);
    }
    return found;
  }

  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "kittora.db";
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(SchemaTest, AFreshFileIsStampedWithTheVersionAndNeedsNoCopy) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(query_text(*db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(copies(), std::vector<std::string>{});
  db.reset();
  // Opening it again changes nothing and copies nothing.
  const std::string before = bytes_of(file);
  ASSERT_TRUE(open());
  EXPECT_EQ(bytes_of(file), before);
  EXPECT_EQ(copies(), std::vector<std::string>{});
}

struct OlderCase {
  const char* name;
  const char* damage;  // turns a file of this program into one of the older version
  const char* copy;
};

TEST_F(SchemaTest, AnOlderFileOpensAtTheCurrentVersionWithEveryFigureKeptAndACopy) {
  const std::vector<OlderCase> cases = {
      {"a file from before versioning", "DROP TABLE program_stats; DROP INDEX idx_key_stats_span; PRAGMA user_version = 0", "kittora.db.bak-v0"},
      {"a version-1 file", "DROP TABLE program_stats; DROP INDEX idx_key_stats_span; PRAGMA user_version = 1", "kittora.db.bak-v1"},
  };
  for (const OlderCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    file = here.path() / "kittora.db";
    make_file("");
    std::string figures;
    {
      auto db = open();
      ASSERT_TRUE(db);
      figures = to_json(db->get_dashboard_snapshot(0).value()).dump();
    }
    raw_exec(file, c.damage);
    ASSERT_EQ(raw_int(file, "SELECT count(*) FROM sqlite_master WHERE name = 'program_stats'"), 0);

    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(query_text(*db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
    expect_rows_kept(*db);
    EXPECT_EQ(to_json(db->get_dashboard_snapshot(0).value()).dump(), figures);
    std::vector<std::string> found;
    for (const std::string& name : names_in(here.path())) {
      if (name.rfind("kittora.db.bak", 0) == 0) found.push_back(name);
    }
    EXPECT_EQ(found, std::vector<std::string>{c.copy});
    EXPECT_EQ(raw_int(here.path() / c.copy, "SELECT count(*) FROM sqlite_master WHERE name = 'program_stats'"), 0);
    // Counting goes on, per program too.
    PendingDelta one;
    one.key_count = 1;
    one.programs["firefox"] = ProgramDelta{1, 0};
    EXPECT_TRUE(db->flush_delta("2026-02-01", one).ok());
    EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats"), "8");
    EXPECT_EQ(query_text(*db, "SELECT program || '/' || key_count FROM program_stats"), "firefox/1");
  }
}

struct MendCase {
  const char* name;
  const char* damage;
  const char* mended;  // a query answering "1" once the damage is mended
};

TEST_F(SchemaTest, WhatCanBeMendedWithoutTouchingARowIsMendedAfterACopy) {
  const std::vector<MendCase> cases = {
      {"daily_stats without peak_kpm",
       "ALTER TABLE daily_stats DROP COLUMN peak_kpm",
       "SELECT count(*) FROM pragma_table_info('daily_stats') WHERE name = 'peak_kpm' AND dflt_value = '0'"},
      {"a file from before the clipboard history",
       "DROP TABLE clipboard_items; PRAGMA user_version = 0",
       "SELECT count(*) FROM pragma_table_info('clipboard_items') WHERE name = 'pinned'"},
      {"clipboard_items without image_data",
       "DROP INDEX idx_clipboard_list; ALTER TABLE clipboard_items DROP COLUMN image_data",
       "SELECT count(*) = 2 FROM sqlite_master WHERE name IN ('idx_clipboard_list', 'idx_clipboard_updated')"},
      {"a lost index", "DROP INDEX idx_hourly_stats_hour",
       "SELECT count(*) FROM sqlite_master WHERE name = 'idx_hourly_stats_hour'"},
  };
  for (const MendCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    file = here.path() / "kittora.db";
    make_file(c.damage);
    const int64_t version_before = raw_int(file, "PRAGMA user_version");

    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(query_text(*db, c.mended), "1");
    EXPECT_EQ(query_text(*db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
    // The rows are all there, and counting goes on.
    EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats WHERE date = '2026-02-01'"), "7");
    EXPECT_EQ(query_text(*db, "SELECT count(*) FROM key_stats"), "1");
    EXPECT_EQ(db->get_settings().value().user_name, "小明");
    PendingDelta d;
    d.key_count = 3;
    d.peak_kpm = 120;
    EXPECT_TRUE(db->flush_delta("2026-02-01", d).ok());
    EXPECT_EQ(query_text(*db, "SELECT key_count || '/' || peak_kpm FROM daily_stats"), "10/120");
    auto snapshot = db->get_dashboard_snapshot(0);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(snapshot.value().lifetime.best_peak_kpm, 120u);

    // Beside it, the file as it was before.
    const std::string copy = "kittora.db.bak-v" + std::to_string(version_before);
    std::vector<std::string> found;
    for (const std::string& name : names_in(here.path())) {
      if (name.rfind("kittora.db.bak", 0) == 0) found.push_back(name);
    }
    EXPECT_EQ(found, std::vector<std::string>{copy});
    EXPECT_EQ(raw_int(here.path() / copy, c.mended), 0) << "the copy was taken after the mending";
    EXPECT_EQ(raw_int(here.path() / copy, "SELECT key_count FROM daily_stats"), 7);
    EXPECT_EQ(raw_int(here.path() / copy, "PRAGMA user_version"), version_before);
  }
}

TEST_F(SchemaTest, AnEarlierCopyIsNeverReplaced) {
  make_file("DROP INDEX idx_hourly_stats_hour");
  const std::string earlier = "kittora.db.bak-v" + std::to_string(kSchemaVersion);
  std::ofstream(dir.path() / earlier) << "an earlier copy";
  ASSERT_TRUE(open());
  EXPECT_EQ(copies(), (std::vector<std::string>{earlier, earlier + ".2"}));
  EXPECT_EQ(bytes_of(dir.path() / earlier), "an earlier copy");
}

struct RefusedCase {
  const char* name;
  const char* damage;
  const char* says;  // what the message says after the file's name
};

TEST_F(SchemaTest, ATableThatCannotBeMendedOrANewerFileStopsTheOpenAndLeavesTheFileAsItWas) {
  const std::vector<RefusedCase> cases = {
      {"a view in daily_stats' place",
       "DROP TABLE daily_stats; CREATE VIEW daily_stats AS SELECT '2026-02-01' AS date, 7 AS key_count",
       " 中的表 daily_stats（是视图而不是数据表）与本程序所需的结构不符，无法自动修复；为保护数据，文件未做任何改动"},
      {"the same in a file from before versioning",
       "DROP TABLE daily_stats; CREATE VIEW daily_stats AS SELECT 1 AS date; PRAGMA user_version = 0",
       " 中的表 daily_stats（是视图而不是数据表）"},
      {"a clipboard_items of another shape",
       "DROP TABLE clipboard_items; CREATE TABLE clipboard_items (id INTEGER PRIMARY KEY, text TEXT NOT NULL, "
       "created_at TEXT); PRAGMA user_version = 0",
       " 中的表 clipboard_items（缺少列 content_hash；缺少列 category；缺少列 content；缺少列 updated_at；"
       "多出必须填写的列 text；缺少唯一约束 (content_hash)）与本程序所需的结构不符"},
      {"hourly_stats keyed by the day alone",
       "DROP TABLE hourly_stats; CREATE TABLE hourly_stats (date TEXT PRIMARY KEY, hour INTEGER, key_count INTEGER, "
       "mouse_clicks INTEGER, scroll_count INTEGER)",
       " 中的表 hourly_stats（主键为 (date)，应为 (date, hour)；缺少唯一约束 (date, hour)；多出唯一约束 (date)）"},
      {"key_stats counting in text and a settings table without values",
       "DROP TABLE key_stats; CREATE TABLE key_stats (date TEXT NOT NULL, key_code TEXT NOT NULL, "
       "key_label TEXT NOT NULL, count TEXT, PRIMARY KEY (date, key_code)); "
       "DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY)",
       " 中的表 key_stats（列 count 的类型为 TEXT，应为 INTEGER）、settings（缺少列 value）"},
      {"a file of a newer version", "PRAGMA user_version = 3",
       " 的数据版本为 3，由更新版本的 Kittora 写入（本程序只支持到版本 2），为保护数据未做任何改动，请使用新版本打开"},
      {"a version no Kittora writes", "PRAGMA user_version = -4",
       " 的数据版本 -4 不是 Kittora 写入的，为保护数据未做任何改动"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    file = here.path() / "kittora.db";
    make_file(c.damage);
    const std::string before = bytes_of(file);
    const std::set<std::string> files_before = names_in(here.path());

    auto r = try_open();
    ASSERT_FALSE(r.ok());
    const std::string prefix = "数据文件 " + display_path(file);
    EXPECT_EQ(r.error().rfind(prefix + c.says, 0), 0u) << r.error();
    EXPECT_TRUE(bytes_of(file) == before) << "the file was changed";
    EXPECT_EQ(names_in(here.path()), files_before);
    // Refused again, the same way: nothing was half done.
    auto again = try_open();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), r.error());
  }
}

TEST_F(SchemaTest, ARefusedFileKeepsTheChangesItsLogHoldsInTheLog) {
  make_file("DROP TABLE daily_stats; CREATE VIEW daily_stats AS SELECT 1 AS date");
  // Committed changes left in the log, as a crash leaves them.
  {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
    sqlite3_db_config(conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(conn, "INSERT INTO key_stats VALUES ('2026-02-02', 'B', 'B', 4)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(conn);
  }
  std::filesystem::path wal = file;
  wal += "-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  const std::string before = bytes_of(file);
  const std::string log_before = bytes_of(wal);
  ASSERT_FALSE(try_open().ok());
  EXPECT_TRUE(bytes_of(file) == before) << "the log was written into the file";
  EXPECT_TRUE(bytes_of(wal) == log_before);
}

}  // namespace
}  // namespace kittora
