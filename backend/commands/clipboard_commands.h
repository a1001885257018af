#pragma once
// The clipboard-history commands of the page, and how the settings reach the
// clipboard monitor.
#include "core/result.h"

namespace kittora {

class CommandTable;
class ClipboardWriter;
class EventSink;
struct AppState;
struct AppSettings;
struct ClipboardMonitorControl;

// Adds get_clipboard_state, copy_clipboard_item, toggle_clipboard_pin,
// delete_clipboard_item, clear_clipboard_items, set_clipboard_paused (which
// also stores the state, read back at the next start when clipboardKeepPaused
// is on) and get_clipboard_recent_programs.
// Creates the state's clipboard control if it has none yet. The state, the
// event sink and the writer must outlive the table.
void register_clipboard_commands(CommandTable& table, AppState& state, EventSink& events,
                                 ClipboardWriter& writer);

}  // namespace kittora

namespace kittora {

// Whether the clipboard settings can be used; otherwise the Chinese sentence
// naming the paste shortcut or the first pattern that cannot.
Status check_clipboard_settings(const AppSettings& settings);

// Thread: any. The monitor keeps to the settings' bounds and ignore rules from
// its next poll on. A pattern that does not compile (a record not written by
// this program) is left out; the rest apply.
void apply_clipboard_settings(ClipboardMonitorControl& control, const AppSettings& settings);

// The pause a start begins with: off, unless the user chose to keep it.
bool startup_clipboard_paused(const AppSettings& settings);

}  // namespace kittora
