#pragma once
// Test hook: a fixed script run inside a page to check the bridge from the
// page's side. Compiled only into the test build of the application
// (kittora-test, built as test/kittora; the product links page_probe_off.cc), and enabled there
// only when the shell is given a probe file; the end-to-end test reads the
// reports. Thread: main loop.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace kittora::page_probe {

enum class Stage {
  // Once, after the first load: round-trips commands through the real message
  // handler and dispatch function, times them, fetches the static assets,
  // starts recording events and marks local storage.
  kLoad,
  // Reports the events recorded since, the floating labels and speech lines
  // shown since, where the pet's parts are, times the round trip again (the
  // page is settled by now) and reports the storage mark; in the pet page
  // also asks for a 200 x 900 window (clamped to 360 x 600).
  kEvents,
  // Dashboard only: tries files no dialog chose, then a save dialog, a write,
  // an open dialog and a read (the test answers the dialogs).
  kFiles,
  // Dashboard only: waits for the update dialog, reports its text and
  // presses its upgrade button.
  kUpdate,
  // Dashboard: opens the AI chat tab, sends "你好" as a user would and waits
  // for the answer to finish. Both pages report the AI stream events they saw.
  kChat,
  // Dashboard only: opens the clipboard tab, waits for the pictures in view,
  // times get_clipboard_state and the fetch of every picture while a cheap
  // command pings the main loop, and tries unknown picture addresses.
  kClipboard,
  // Dashboard only: adds a to-do reminding about a minute from now and leaves
  // text in the to-do field (first run); reports the field, tab and to-dos.
  kTodo,
  // Dashboard only: opens the AI chat tab and its model settings strip;
  // reports where its fields and save button are (page pixels) and what each
  // field holds, for the test to type into them with the real keyboard.
  kFields,
  // Pet only: stores a quarter-megabyte avatar, asks for the settings 300
  // times (each answer carries the avatar) and restores them. The test
  // compares the app's memory before and after: delivered answers are freed.
  kFlood,
  // Dashboard only, while another program holds the database's write lock:
  // waits for the notice that counts cannot be saved, reports its text, and
  // times a snapshot, a settings read and a settings write (which fails).
  kLocked,
  // Dashboard only, once the lock is released: waits for the notice to go.
  kUnlocked,
};

// False in the product: it has no probe and ignores a probe file.
bool compiled_in();

const char* stage_name(Stage stage);

// Runs one stage in the page; `done` receives the report as JSON text.
void run(WebKitWebView* view, Stage stage, std::function<void(std::string)> done);

}  // namespace kittora::page_probe
