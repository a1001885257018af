#pragma once
// The command `perform_self_update`: the download and checks run on a worker
// thread; the restart, the reply and the exit happen on the main loop.
#include <functional>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "updater/installer.h"

namespace kittora {

struct UpdateLoop {
  // Thread: any. Runs `task` on the main loop.
  std::function<void(std::function<void()>)> post;
  // Thread: main loop. Writes what is pending before the new program starts.
  std::function<void()> flush_pending;
  // Thread: main loop. The orderly exit with status 0.
  std::function<void()> exit;
};

void register_update_command(CommandTable& table, std::shared_ptr<SelfUpdater> updater, UpdateLoop loop);
// The same command where no update can run: it checks its arguments as usual
// and fails with `reason`.
void register_unavailable_update_command(CommandTable& table, std::string reason);

}  // namespace kittora
