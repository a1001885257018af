#include "updater/update_command.h"

#include <thread>

namespace kittora {

void register_update_command(CommandTable& table, std::shared_ptr<SelfUpdater> updater, UpdateLoop loop) {
  table.add_async(
      "perform_self_update",
      {{"downloadUrl", ArgType::kString},
       {"fallbackUrl", ArgType::kNullableString},
       {"expectedSize", ArgType::kNullableU64}},
      [updater, loop](const Json& args, Reply reply) {
        if (!updater->try_begin()) {
          reply(Error{kUpdateRunning});
          return;
        }
        UpdateRequest request;
        request.download_url = args["downloadUrl"].get<std::string>();
        if (args.contains("fallbackUrl") && args["fallbackUrl"].is_string()) {
          request.fallback_url = args["fallbackUrl"].get<std::string>();
        }
        if (args.contains("expectedSize") && args["expectedSize"].is_number_integer()) {
          request.expected_size = args["expectedSize"].get<uint64_t>();
        }
        std::thread([updater, loop, request = std::move(request), reply = std::move(reply)] {
          auto installed = std::make_shared<Result<InstalledUpdate>>(updater->download_and_install(request));
          loop.post([updater, loop, installed, reply] {
            if (!*installed) {
              updater->finish();
              reply(Error{installed->error()});
              return;
            }
            loop.flush_pending();
            if (Status started = updater->restart(installed->value()); !started) {
              updater->finish();
              reply(Error{started.error()});
              return;
            }
            reply(Json(nullptr));
            loop.exit();
          });
        }).detach();
      });
}

}  // namespace kittora
