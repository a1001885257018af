#include "platform/linux/gtk/clipboard_gtk.h"

#include <cassert>
#include <cstring>

#include "platform/linux/x11/clipboard_x11.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib defines Status as a macro; this file means the result type.
#undef Status

namespace kittora {
namespace {

bool on_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

// True when GTK took the clipboard (its connection is marked as ours at
// start-up, so the monitor skips this write).
bool gtk_owns_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  return owner != nullptr && GDK_IS_X11_WINDOW(owner);
}

GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)
                            : nullptr;
}

}  // namespace

void mark_gtk_clipboard_as_own() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    mark_own_x_connection(gdk_x11_display_get_xdisplay(display));
  }
}

Status GtkClipboardWriter::write_text(const std::string& utf8) {
  assert(on_main_loop());
  GtkClipboard* cb = clipboard();
  if (cb == nullptr) return Error{"无法打开系统剪贴板"};
  gtk_clipboard_set_text(cb, utf8.data(), static_cast<gint>(utf8.size()));
  if (!gtk_owns_clipboard()) return Error{"写入剪贴板文本失败"};
  return {};
}

Status GtkClipboardWriter::write_image(const RgbaImage& image, const std::string&) {
  assert(on_main_loop());
  GtkClipboard* cb = clipboard();
  if (cb == nullptr) return Error{"无法打开系统剪贴板"};
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != size_t{image.width} * image.height * 4) {
    return Error{"剪贴板内存分配失败"};
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return Error{"剪贴板内存分配失败"};
  gtk_clipboard_set_image(cb, pixbuf);
  g_object_unref(pixbuf);
  if (!gtk_owns_clipboard()) return Error{"写入剪贴板图片失败"};
  return {};
}

}  // namespace kittora
