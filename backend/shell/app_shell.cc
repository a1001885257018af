#include "shell/app_shell.h"

#include <memory>
#include <string>

#include "db/picture_reader.h"
#include "app/app.h"
#include "commands/clipboard_images.h"

namespace kittora {

void AppRuntime::request_exit() {
  if (exiting_) return;
  exiting_ = true;
  if (stop_answering_) stop_answering_();
  app_.orderly_exit();
  quit_loop_();
}

std::string connect_app_to_shell(App& app, ShellCore& shell) {
  std::string pictures_error;
  Result<std::unique_ptr<ClipboardPictureReader>> pictures =
      ClipboardPictureReader::open(app.state().data_dir / "kittora.db");
  if (pictures.ok()) {
    std::shared_ptr<ClipboardPictureReader> reader = std::move(pictures).value();
    shell.add_generated_resources(is_clipboard_image_request,
                                  [reader](const std::string& path) { return serve_clipboard_image(*reader, path); });
  } else {
    pictures_error = pictures.error();
  }
  app.register_extension_commands(
      [&shell](const std::string& path) { return shell.chosen_paths().may_read(path); });
  shell.add_page_commands([&app](CommandTable& table, const std::string& label) {
    app.register_page_commands(table, label);
  });
  shell.add_page_load_listener([&app](PageId page) { app.page_loaded(std::string(page_label(page))); });
  shell.add_unload_guard([&app](PageId page) { return app.page_busy(std::string(page_label(page))); });
  return pictures_error;
}

TrayActions tray_actions(App& app, ShellCore& shell, AppRuntime& runtime) {
  TrayActions actions;
  actions.open_dashboard = [&shell] { shell.show_dashboard(); };
  actions.toggle_pet = [&app] { app.tray_toggle_pet(); };
  actions.toggle_click_through = [&app] { app.tray_toggle_click_through(); };
  actions.reset_pos = [&shell] { shell.place_pet_bottom_right(); };
  actions.quit = [&runtime] { runtime.request_exit(); };
  return actions;
}

}  // namespace kittora
