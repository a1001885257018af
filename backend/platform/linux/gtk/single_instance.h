#pragma once
// One running copy per data folder. Two copies would count every key twice
// and write the same database, so a second start hands over to the running
// copy (which shows its control centre) and leaves.
//
// The data folder's lock file decides who runs; the running copy is reached
// over the session bus (as a GApplication with the app id) or, where there is
// no session bus, over a Unix socket beside the lock. Either way the second
// start waits for the running copy's answer: a copy that is stopped or stuck
// for good does not answer, and the second start fails saying so instead of
// handing over to nobody. Thread: main loop.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kittora {

class PrimaryInstance {
 public:
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Called on the main loop whenever another start asks to be shown.
  void on_activate(std::function<void()> handler) { handler_ = std::move(handler); }

  // On the way out: later starts no longer hand over but wait for the lock,
  // which is held until the process ends (after the final flush).
  void stop_answering();

 private:
  friend struct InstanceClaim;
  PrimaryInstance() = default;
  static void activate(PrimaryInstance* self);
  // Takes the app id on the bus and listens on the socket.
  void start_answering();

  int lock_fd_ = -1;
  std::string app_id_;
  std::filesystem::path socket_path_;
  guint answer_source_ = 0;  // the idle that starts answering, until it ran
  GApplication* application_ = nullptr;
  GSocketService* service_ = nullptr;
  std::function<void()> handler_;
};

struct InstanceClaim {
  enum class Outcome {
    kPrimary,     // this process runs; `primary` holds the lock
    kHandedOver,  // another copy runs and was asked to show itself
    kFailed,      // neither: `error` says why
  };
  Outcome outcome = Outcome::kFailed;
  std::unique_ptr<PrimaryInstance> primary;
  std::string error;   // kFailed: the one sentence the user reads
  std::string detail;  // kFailed: the technical text behind it

  // `replacing`: this process was started by the running copy to replace it
  // (a self-update's restart); it waits for the lock instead of handing over.
  static InstanceClaim claim(const std::filesystem::path& data_dir, const char* app_id, bool replacing = false);
};

}  // namespace kittora
