#include "updater/update_command.h"

#include <exception>
#include <new>
#include <thread>

namespace kittora {

namespace {

// The worker's whole run: whatever goes wrong inside ends as the update's
// error text (an exception escaping a thread would end the program), and
// what the broken-off run left in the program's folder is removed.
Result<InstalledUpdate> run_update(SelfUpdater& updater, const UpdateRequest& request) noexcept {
  std::string failure;
  try {
    return updater.download_and_install(request);
  } catch (const std::bad_alloc&) {
    failure = "更新失败：内存不足，已取消更新";
  } catch (const std::exception& e) {
    failure = std::string("更新失败：") + e.what();
  } catch (...) {
    failure = "更新失败：未知错误";
  }
  try {
    updater.discard_staging();
  } catch (...) {
    // Start-up removes what is left.
  }
  return Error{std::move(failure)};
}

const std::vector<ArgSpec> kUpdateArgs = {
    {"downloadUrl", ArgType::kString},
    {"fallbackUrl", ArgType::kNullableString},
    {"expectedSize", ArgType::kNullableU64},
};

}  // namespace

void register_unavailable_update_command(CommandTable& table, std::string reason) {
  table.add_async("perform_self_update", kUpdateArgs,
                  [reason = std::move(reason)](const Json&, Reply reply) { reply(Error{reason}); });
}

void register_update_command(CommandTable& table, std::shared_ptr<SelfUpdater> updater, UpdateLoop loop) {
  // Whether the package manager owns the program takes reading its file
  // lists (a second or more on a cold disk): asked now, off the main loop, so
  // the page's first update check finds the answer ready.
  std::thread([updater] {
    try {
      (void)updater->package_managed();
    } catch (...) {
      // Asked again (and answered or failed there) by the first check.
    }
  }).detach();
  table.add_async(
      "perform_self_update", kUpdateArgs,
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
          auto installed = std::make_shared<Result<InstalledUpdate>>(run_update(*updater, request));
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
