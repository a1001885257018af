#pragma once
// The restore of a full backup's statistics.
namespace kittora {

class Clock;
class CommandTable;
class Database;
struct SharedCounters;

// Adds restore_stats_backup {snapshot}: merges the day, hour, key and
// achievement rows of a backup's snapshot into the store (db/stats_backup.h)
// and answers what it restored: {days, hours, keys, achievements, complete},
// `complete` false for a backup that carried only the snapshot's summaries.
// Today's live figures then agree with the merged row. The store, the
// counters and the clock must outlive the table.
void register_stats_backup_command(CommandTable& table, Database& db, SharedCounters& counters,
                                   const Clock& clock);

}  // namespace kittora
