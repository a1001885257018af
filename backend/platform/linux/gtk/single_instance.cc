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

// Asks the copy on the session bus to show itself. False when nobody there
// holds the app id (no session bus, or the holder is on another one).
bool activate_over_bus(const char* app_id) {
  GApplication* application = g_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS);
  bool remote = false;
  if (g_application_register(application, nullptr, nullptr) && g_application_get_is_remote(application)) {
    remote = true;
    g_application_activate(application);
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }
  g_object_unref(application);
  return remote;
}

bool activate_over_socket(const std::filesystem::path& path) {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = socket_address(path);
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  bool sent = false;
  if (connection) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    sent = g_output_stream_write_all(out, "activate\n", 9, nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(address);
  g_object_unref(client);
  return sent;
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
      result.error = "Kittora: the copy being replaced did not exit (" + lock_path.string() + " is still locked)";
      return result;
    }
  }
  if (fd < 0) {
    // Another copy holds the lock: ask it to show itself. The bus is asked
    // once; the socket and the lock again until the holder answers or leaves.
    if (activate_over_bus(app_id)) {
      result.outcome = Outcome::kHandedOver;
      return result;
    }
    const gint64 deadline = g_get_monotonic_time() + kHandOverWaitUs;
    while (fd < 0) {
      if (activate_over_socket(socket_path)) {
        result.outcome = Outcome::kHandedOver;
        return result;
      }
      if (g_get_monotonic_time() > deadline) {
        result.error = "Kittora is already running (" + lock_path.string() +
                       " is locked) but does not answer";
        return result;
      }
      g_usleep(100 * 1000);
      fd = try_lock(lock_path);
    }
  }

  auto primary = std::unique_ptr<PrimaryInstance>(new PrimaryInstance);
  primary->lock_fd_ = fd;
  PrimaryInstance* self = primary.get();

  // The session bus: the standard way a desktop reaches a running app.
  primary->application_ = g_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect_swapped(primary->application_, "activate", G_CALLBACK(PrimaryInstance::activate), self);
  if (!g_application_register(primary->application_, nullptr, nullptr) ||
      g_application_get_is_remote(primary->application_)) {
    // A copy with another data folder holds the name; the socket still serves.
    g_clear_object(&primary->application_);
  }

  // The socket: any connection from this user asks to be shown. A socket left
  // by a copy that died is stale (we hold the lock now) and goes.
  ::unlink(socket_path.c_str());
  primary->service_ = g_socket_service_new();
  GSocketAddress* address = socket_address(socket_path);
  const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(primary->service_), address,
                                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                       nullptr, nullptr, nullptr);
  g_object_unref(address);
  if (listening) {
    g_signal_connect(primary->service_, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer data) -> gboolean {
                       GCredentials* peer =
                           g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
                       const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
                       if (peer) g_object_unref(peer);
                       if (same_user) PrimaryInstance::activate(static_cast<PrimaryInstance*>(data));
                       return TRUE;
                     }),
                     self);
    g_socket_service_start(primary->service_);
  } else {
    // Too long a path for a socket, say: the bus alone hands over.
    g_clear_object(&primary->service_);
  }
  result.outcome = Outcome::kPrimary;
  result.primary = std::move(primary);
  return result;
}

}  // namespace kittora
