#include "commands/stats_backup_command.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "commands/command_table.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/stats_backup.h"
#include "input_hook/counters.h"

namespace kittora {
namespace {

// Today's figures become the stored row plus what was counted since the
// pending counts were written: those are still pending and not in the row.
void adopt_stored_today(RuntimeCounters& c, const Clock& clock, const DailyStats& stored) {
  c.ensure_same_day(clock);
  if (c.date != stored.date) return;
  const PendingDelta& p = c.pending;
  c.today_keys = stored.key_count + p.key_count;
  c.today_clicks = stored.left_clicks + stored.right_clicks + stored.middle_clicks + p.left_clicks +
                   p.right_clicks + p.middle_clicks;
  c.today_scrolls = stored.scroll_count + p.scroll_count;
  c.today_distance_px = stored.mouse_distance_px + p.mouse_distance_px;
  c.today_active_seconds = stored.active_seconds + p.active_seconds;
  c.peak_kpm = std::max(c.peak_kpm, stored.peak_kpm);
}

}  // namespace

void register_stats_backup_command(CommandTable& table, Database& db, SharedCounters& counters,
                                   const Clock& clock) {
  table.add("restore_stats_backup", {{"snapshot", ArgType::kStatsBackup}},
            [&db, &counters, &clock](const Json& args) -> Result<Json> {
              const StatsRows rows = stats_rows_from_snapshot(args["snapshot"]).value();
              // Held from writing what is pending to reading today's row back:
              // no batch lands in between, so the row plus the new pending
              // counts is exactly what was counted, and the next flush adds
              // only those.
              // A writer holding the counts longer than the main loop may wait
              // is stuck behind a lock, which the restore would meet too.
              std::unique_lock<FlushLock> flushing(counters.flush_mu, kMainLoopLockWait);
              if (!flushing.owns_lock()) return Error{kDatabaseBusy};
              std::vector<DatedDelta> taken;
              {
                std::lock_guard<std::mutex> guard(counters.mu);
                if (counters.poisoned) return Error{kPoisonedLock};
                taken = counters.counters.take_unwritten(true);
              }
              // What cannot be written stays pending and is added to today's
              // row below like anything counted meanwhile.
              (void)write_batches(counters, db, std::move(taken));
              auto merged = merge_stats_rows(db, rows);
              if (!merged) return Error{merged.error()};
              if (auto today = db.get_today_stats()) {
                std::lock_guard<std::mutex> guard(counters.mu);
                if (!counters.poisoned) adopt_stored_today(counters.counters, clock, today.value());
              }
              const MergedStats& m = merged.value();
              return Json{{"days", m.days},
                          {"hours", m.hours},
                          {"keys", m.keys},
                          {"achievements", m.achievements},
                          {"complete", rows.complete}};
            });
}

}  // namespace kittora
