#include "platform/linux/gtk/single_instance.h"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

namespace kittora {
namespace {

// How long a second start keeps trying when the lock is held but the holder
// does not answer yet (starting up) or any more (on its way out).
constexpr gint64 kHandOverWaitUs = 10 * G_USEC_PER_SEC;
constexpr gint64 kReplaceWaitUs = 60 * G_USEC_PER_SEC;
// How long the running copy may take to answer once it is reached. It
// answers on its main loop, which a healthy copy gets back to within a
// second even on a loaded two-core machine while its pages load; past 5 s
// it is stopped or stuck, and the user who started us is told while still
// waiting for a window.
constexpr int kAnswerTimeoutS = 5;

// What became of asking the running copy to show itself.
enum class Asked {
  kAnswered,  // it showed itself
  kNobody,    // nothing listens there (yet, or any more)
  kSilent,    // it was reached but did not answer in time
};

int try_lock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

GSocketAddress* socket_address(const std::filesystem::path& path) {
  return g_unix_socket_address_new(path.c_str());
}

// GApplication's object path for an app id: "/" + the id with "." as "/"
// (and "-", which object paths do not take, as "_").
std::string object_path(const char* app_id) {
  std::string path = std::string("/") + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// Asks the copy that holds the app id on the session bus to show itself and
// waits for its reply, which it sends once its main loop has run the
// activation. The bus itself answers at once for a name nobody holds.
Asked activate_over_bus(const char* app_id, guint32* pid) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return Asked::kNobody;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, app_id, object_path(app_id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutS * 1000, nullptr, &error);
  Asked asked = Asked::kAnswered;
  if (reply) {
    g_variant_unref(reply);
  } else {
    asked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Asked::kSilent : Asked::kNobody;
    g_error_free(error);
  }
  if (asked == Asked::kSilent) {
    // The bus knows which process holds the name.
    if (GVariant* owner = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", app_id), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr)) {
      g_variant_get(owner, "(u)", pid);
      g_variant_unref(owner);
    }
  }
  g_object_unref(bus);
  return asked;
}

// Asks the copy listening on the data folder's socket to show itself. It
// closes the connection once its main loop has run the activation; a copy
// that is stopped or stuck still has the connection queued by the kernel,
// so the wait for that close is what tells.
Asked activate_over_socket(const std::filesystem::path& path, guint32* pid) {
  GSocketClient* client = g_socket_client_new();
  // Also the connect's limit: a full queue of a stuck listener blocks it.
  g_socket_client_set_timeout(client, kAnswerTimeoutS);
  GSocketAddress* address = socket_address(path);
  GError* error = nullptr;
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  Asked asked = Asked::kNobody;
  if (!connection) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) asked = Asked::kSilent;
    g_error_free(error);
  } else {
    GSocket* socket = g_socket_connection_get_socket(connection);
    if (GCredentials* peer = g_socket_get_credentials(socket, nullptr)) {
      const pid_t peer_pid = g_credentials_get_unix_pid(peer, nullptr);
      if (peer_pid > 0) *pid = static_cast<guint32>(peer_pid);
      g_object_unref(peer);
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    if (g_output_stream_write_all(out, "activate\n", 9, nullptr, nullptr, nullptr)) {
      // End of stream, or a reset (the copy closes without reading): either
      // is its answer. Only the time-out is silence.
      char byte;
      GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
      const gssize got = g_input_stream_read(in, &byte, 1, nullptr, &error);
      asked = Asked::kAnswered;
      if (got < 0) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) asked = Asked::kSilent;
        g_error_free(error);
      }
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(address);
  g_object_unref(client);
  return asked;
}

// The sentence a second start shows when the running copy does not answer.
std::string silent_copy_message(guint32 pid, int seconds) {
  const std::string which = pid > 0 ? "（进程号 " + std::to_string(pid) + "）" : "";
  return "Kittora 已经在运行" + which + "，但 " + std::to_string(seconds) +
         " 秒内没有响应，请先结束这个停住的 Kittora，再重新启动。";
}

}  // namespace

PrimaryInstance::~PrimaryInstance() {
  stop_answering();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void PrimaryInstance::activate(PrimaryInstance* self) {
  if (self->handler_) self->handler_();
}

void PrimaryInstance::stop_answering() {
  if (answer_source_) {
    g_source_remove(answer_source_);
    answer_source_ = 0;
  }
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_clear_object(&service_);
  }
  // Dropping the application gives its name on the bus back.
  g_clear_object(&application_);
}

InstanceClaim InstanceClaim::claim(const std::filesystem::path& data_dir, const char* app_id, bool replacing) {
  InstanceClaim result;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const auto lock_path = data_dir / "instance.lock";
  const auto socket_path = data_dir / "instance.sock";

  int fd = try_lock(lock_path);
  if (fd < 0 && replacing) {
    // Started by the copy it replaces, which still holds the lock while it
    // flushes and leaves: asking it to show itself would leave no copy running.
    const gint64 deadline = g_get_monotonic_time() + kReplaceWaitUs;
    while (fd < 0 && g_get_monotonic_time() <= deadline) {
      g_usleep(100 * 1000);
      fd = try_lock(lock_path);
    }
    if (fd < 0) {
      result.error = "正在被替换的 Kittora 在 60 秒内没有退出，新版本无法启动。";
      result.detail = lock_path.string() + " is still locked";
      return result;
    }
  }
  if (fd < 0) {
    // Another copy holds the lock: ask it to show itself. The bus is asked
    // once; the socket and the lock again until the holder answers or leaves.
    guint32 pid = 0;
    Asked asked = activate_over_bus(app_id, &pid);
    const char* silent_over = "the session bus";
    const gint64 deadline = g_get_monotonic_time() + kHandOverWaitUs;
    while (asked == Asked::kNobody) {
      asked = activate_over_socket(socket_path, &pid);
      silent_over = "its socket";
      if (asked != Asked::kNobody) break;
      if (g_get_monotonic_time() > deadline) break;
      g_usleep(100 * 1000);
      fd = try_lock(lock_path);
      if (fd >= 0) break;
    }
    if (asked == Asked::kAnswered) {
      result.outcome = Outcome::kHandedOver;
      return result;
    }
    if (fd < 0 && asked == Asked::kSilent) {
      result.error = silent_copy_message(pid, kAnswerTimeoutS);
      result.detail = std::string("no answer over ") + silent_over + " within " + std::to_string(kAnswerTimeoutS) +
                      " s; " + lock_path.string() + " is locked";
      return result;
    }
    if (fd < 0) {
      result.error = silent_copy_message(0, static_cast<int>(kHandOverWaitUs / G_USEC_PER_SEC));
      result.detail = lock_path.string() + " is locked but nothing answers on the session bus or " +
                      socket_path.string();
      return result;
    }
  }

  auto primary = std::unique_ptr<PrimaryInstance>(new PrimaryInstance);
  primary->lock_fd_ = fd;
  primary->app_id_ = app_id;
  primary->socket_path_ = socket_path;
  // A socket left by a copy that died is stale (we hold the lock now) and goes.
  ::unlink(socket_path.c_str());
  // Answering starts once the main loop runs, the first thing it does: until
  // then a later start finds nobody listening and waits for us, instead of
  // reaching a copy that cannot answer yet and taking it for a stuck one.
  primary->answer_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PrimaryInstance*>(data);
        self->answer_source_ = 0;
        self->start_answering();
        return G_SOURCE_REMOVE;
      },
      primary.get(), nullptr);
  result.outcome = Outcome::kPrimary;
  result.primary = std::move(primary);
  return result;
}

void PrimaryInstance::start_answering() {
  // The session bus: the standard way a desktop reaches a running app.
  application_ = g_application_new(app_id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect_swapped(application_, "activate", G_CALLBACK(PrimaryInstance::activate), this);
  if (!g_application_register(application_, nullptr, nullptr) || g_application_get_is_remote(application_)) {
    // A copy with another data folder holds the name; the socket still serves.
    g_clear_object(&application_);
  }

  // The socket: any connection from this user asks to be shown. The
  // connection is closed once the copy has shown itself, which is the
  // answer a later start waits for.
  service_ = g_socket_service_new();
  GSocketAddress* address = socket_address(socket_path_);
  const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(address);
  if (listening) {
    g_signal_connect(service_, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer data) -> gboolean {
                       GCredentials* peer =
                           g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
                       const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
                       if (peer) g_object_unref(peer);
                       if (same_user) PrimaryInstance::activate(static_cast<PrimaryInstance*>(data));
                       return TRUE;
                     }),
                     this);
    g_socket_service_start(service_);
  } else {
    // Too long a path for a socket, say: the bus alone hands over.
    g_clear_object(&service_);
  }
}

}  // namespace kittora
