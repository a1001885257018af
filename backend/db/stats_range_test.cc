#include "db/stats_range.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

// Five stored days across a year end, a month end and a week end (2026-04-27
// and 2026-05-04 are Mondays).
class StatsRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 5, 4, 12, 0, 0});
    db = testing::open_db(dir.path() / "k.db", clock);
    day("2025-12-31", 100, 0, 0, 0, {{"A", 100}}, {});
    day("2026-04-27", 10, 2, 0, 0, {{"A", 6}, {"B", 4}}, {{"firefox", {5, 1}}, {"Code", {5, 1}}}, 50, 3779.5);
    day("2026-04-30", 20, 0, 1, 0, {{"A", 20}}, {{"firefox", {20, 1}}}, 70);
    day("2026-05-03", 5, 0, 0, 0, {{"B", 5}}, {});
    day("2026-05-04", 1, 0, 0, 1, {{"C", 1}}, {{"Code", {1, 1}}});
  }
  void day(const std::string& date, uint64_t keys, uint64_t left, uint64_t right, uint64_t middle,
           std::vector<std::pair<std::string, uint64_t>> per_key,
           std::vector<std::pair<std::string, ProgramDelta>> programs, uint32_t peak = 0, double px = 0) {
    PendingDelta d;
    d.key_count = keys;
    d.left_clicks = left;
    d.right_clicks = right;
    d.middle_clicks = middle;
    d.peak_kpm = peak;
    d.mouse_distance_px = px;
    d.active_seconds = 60;
    for (auto& [code, n] : per_key) d.keys[code] = KeyDelta{"键" + code, n};
    for (auto& [name, p] : programs) d.programs[name] = p;
    ASSERT_TRUE(db->flush_delta(date, d).ok());
  }

  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
};

std::string points_text(const StatsRange& r) {
  std::string out;
  for (const RangePoint& p : r.points) {
    if (!out.empty()) out += " ";
    out += p.start + ".." + p.end + "=" + std::to_string(p.totals.keys) + "/" + std::to_string(p.totals.clicks);
  }
  return out;
}
std::string keys_text(const StatsRange& r) {
  std::string out;
  for (const KeyStat& k : r.keys) out += (out.empty() ? "" : " ") + k.key_code + "=" + std::to_string(k.count);
  return out;
}
std::string programs_text(const StatsRange& r) {
  std::string out;
  for (const ProgramStat& p : r.programs) {
    out += (out.empty() ? "" : " ") + p.program + "=" + std::to_string(p.keys) + "/" + std::to_string(p.clicks);
  }
  return out;
}

struct RangeCase {
  const char* name;
  const char* from;
  const char* to;
  RangeBucket bucket;
  const char* points;
  const char* totals;  // keys/clicks/active days/peak
  const char* keys;
  const char* programs;
};

TEST_F(StatsRangeTest, AnySpanGivesItsTotalsBucketsAndRankings) {
  const std::vector<RangeCase> cases = {
      {"a week by day", "2026-04-28", "2026-05-04", RangeBucket::kDay,
       "2026-04-28..2026-04-28=0/0 2026-04-29..2026-04-29=0/0 2026-04-30..2026-04-30=20/1 "
       "2026-05-01..2026-05-01=0/0 2026-05-02..2026-05-02=0/0 2026-05-03..2026-05-03=5/0 "
       "2026-05-04..2026-05-04=1/1",
       "26/2/3/70", "A=20 B=5 C=1", "firefox=20/1 Code=1/1"},
      {"weeks from Monday, cut to the span", "2026-04-28", "2026-05-10", RangeBucket::kWeek,
       "2026-04-28..2026-05-03=25/1 2026-05-04..2026-05-10=1/1", "26/2/3/70", "A=20 B=5 C=1",
       "firefox=20/1 Code=1/1"},
      {"months across the year end", "2025-12-15", "2026-05-04", RangeBucket::kMonth,
       "2025-12-15..2025-12-31=100/0 2026-01-01..2026-01-31=0/0 2026-02-01..2026-02-28=0/0 "
       "2026-03-01..2026-03-31=0/0 2026-04-01..2026-04-30=30/3 2026-05-01..2026-05-04=6/1",
       "136/4/5/70", "A=126 B=9 C=1", "firefox=25/2 Code=6/2"},
      {"all time starts at the first stored day", "", "2026-05-04", RangeBucket::kMonth,
       "2025-12-31..2025-12-31=100/0 2026-01-01..2026-01-31=0/0 2026-02-01..2026-02-28=0/0 "
       "2026-03-01..2026-03-31=0/0 2026-04-01..2026-04-30=30/3 2026-05-01..2026-05-04=6/1",
       "136/4/5/70", "A=126 B=9 C=1", "firefox=25/2 Code=6/2"},
      {"one day, ties ranked by name", "2026-04-27", "2026-04-27", RangeBucket::kWeek,
       "2026-04-27..2026-04-27=10/2", "10/2/1/50", "A=6 B=4", "Code=5/1 firefox=5/1"},
      {"a span with nothing stored", "2026-01-05", "2026-01-11", RangeBucket::kWeek,
       "2026-01-05..2026-01-11=0/0", "0/0/0/0", "", ""},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = query_stats_range(*db, c.from, c.to, c.bucket);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(points_text(r.value()), c.points);
    const RangeTotals& t = r.value().totals;
    EXPECT_EQ(std::to_string(t.keys) + "/" + std::to_string(t.clicks) + "/" + std::to_string(t.active_days) + "/" +
                  std::to_string(t.peak_kpm),
              c.totals);
    EXPECT_EQ(keys_text(r.value()), c.keys);
    EXPECT_EQ(programs_text(r.value()), c.programs);
  }
}

TEST_F(StatsRangeTest, TheAnswerCarriesLabelsDistanceAndTheSpanAsRead) {
  auto r = query_stats_range(*db, "", "2026-04-27", RangeBucket::kDay);
  ASSERT_TRUE(r.ok()) << r.error();
  const Json j = to_json(r.value());
  EXPECT_EQ(j["from"], "2025-12-31");
  EXPECT_EQ(j["bucket"], "day");
  EXPECT_EQ(j["points"].size(), 118u);  // 2025-12-31 to 2026-04-27, both in
  EXPECT_EQ(j["totals"]["distanceM"], 1.0);
  EXPECT_EQ(j["totals"]["activeSeconds"], 120);
  EXPECT_EQ(j["keys"][0].dump(), R"({"keyCode":"A","keyLabel":"键A","count":106})");
}

TEST_F(StatsRangeTest, ADateThatIsNoneOrASpanBackwardsIsRefused) {
  const char* kBadDate = "日期格式不正确，应为“年-月-日”，例如 2026-05-06";
  const char* kBackwards = "所选时间段的结束日期早于开始日期";
  struct Refused {
    const char* from;
    const char* to;
    const char* says;
  };
  for (const Refused& c : {Refused{"2026-02-30", "2026-03-01", kBadDate}, Refused{"2026-3-1", "2026-03-01", kBadDate},
                           Refused{"", "today", kBadDate}, Refused{"2026-05-04", "2026-05-03", kBackwards}}) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to);
    auto r = query_stats_range(*db, c.from, c.to, RangeBucket::kDay);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.says);
  }
}

}  // namespace
}  // namespace kittora
