#include "platform/linux/gtk/tray_appindicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

#include "app/app.h"

namespace kittora {
namespace {

struct MenuItem {
  const char* id;
  const char* text;
};

constexpr MenuItem kItems[] = {
    {"open_dashboard", "打开控制中心"},
    {"toggle_pet", "显示 / 隐藏Nimbi"},
    {"toggle_click_through", "切换鼠标穿透"},
    {"reset_pos", "重置桌宠位置"},
    {"quit", "退出Nimbi"},
};

}  // namespace

struct Tray::Handles {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

Tray::Tray(TrayActions actions) : actions_(std::move(actions)) {}

Result<std::unique_ptr<Tray>> Tray::create(TrayActions actions, const std::string& icon) {
  std::unique_ptr<Tray> tray(new Tray(std::move(actions)));
  auto handles = std::make_unique<Handles>();
  handles->menu = gtk_menu_new();
  g_object_ref_sink(handles->menu);
  for (const MenuItem& item : kItems) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text);
    g_object_set_data(G_OBJECT(widget), "kittora-item-id", const_cast<char*>(item.id));
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                       const auto* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(widget), "kittora-item-id"));
                       static_cast<Tray*>(self)->activate(id ? id : "");
                     }),
                     tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(handles->menu), widget);
  }
  gtk_widget_show_all(handles->menu);

  handles->indicator =
      app_indicator_new(kAppId, icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!handles->indicator) return Error{"无法创建托盘图标"};
  app_indicator_set_title(handles->indicator, "Nimbi");
  app_indicator_set_menu(handles->indicator, GTK_MENU(handles->menu));
  app_indicator_set_status(handles->indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->handles_ = std::move(handles);
  return tray;
}

Tray::~Tray() {
  if (!handles_) return;
  if (handles_->indicator) g_object_unref(handles_->indicator);
  if (handles_->menu) g_object_unref(handles_->menu);
}

void Tray::activate(const std::string& item_id) {
  if (const std::function<void()>* action = actions_.find(item_id)) (*action)();
}

}  // namespace kittora
