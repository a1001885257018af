#pragma once
// The six clipboard-history commands of the page.
namespace kittora {

class CommandTable;
class ClipboardWriter;
class EventSink;
struct AppState;

// Adds get_clipboard_state, copy_clipboard_item, toggle_clipboard_pin,
// delete_clipboard_item, clear_clipboard_items and set_clipboard_paused.
// Creates the state's clipboard control if it has none yet. The state, the
// event sink and the writer must outlive the table.
void register_clipboard_commands(CommandTable& table, AppState& state, EventSink& events,
                                 ClipboardWriter& writer);

}  // namespace kittora
