// kittora-headless.exe with --input win32: input sent to the system (as a
// remote-control tool or an on-screen keyboard would, with SendInput) is
// counted through the low-level hooks like physical input.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/win32/testing/send_input.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;

using testing_win32::key;
using testing_win32::mouse;

// A pointer position in SendInput's absolute units (0..65535 across the screen).
INPUT move_to(int x, int y) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x * 65535 / (w - 1), y * 65535 / (h - 1));
}

TEST(HeadlessWin32Input, InputSentToTheSystemIsCountedThroughTheHooks) {
  testing::TempDir dir;
  testing::ChildOptions options;
  options.args = {"--data-dir", (dir.path() / "data").string(), "--input", "win32"};
  testing::ChildProcess child(KITTORA_HEADLESS_BIN, options);
  ASSERT_TRUE(child.started());
  int next_id = 0;
  auto today = [&]() -> Json {
    const int id = ++next_id;
    child.write(R"({"id":)" + std::to_string(id) + R"(,"cmd":"get_dashboard_snapshot","args":{}})" + "\n");
    while (auto line = child.read_line()) {
      Json reply = Json::parse(*line);
      if (reply.contains("id") && reply["id"] == id) return reply["ok"]["today"];
    }
    return Json();
  };
  // Answered once the hooks are in: they are installed before requests are read.
  ASSERT_EQ(today()["keyCount"], 0);

  std::vector<INPUT> inputs;
  for (int i = 0; i < 3; ++i) inputs.insert(inputs.end(), {key('K', false), key('K', true)});
  inputs.insert(inputs.end(), {mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP), mouse(MOUSEEVENTF_RIGHTDOWN),
                               mouse(MOUSEEVENTF_RIGHTUP),
                               mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-WHEEL_DELTA)), move_to(100, 100),
                               move_to(400, 500)});
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());

  // The hooks deliver on their own thread: ask until everything has arrived.
  Json counted;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    counted = today();
    if (counted["keyCount"] == 3 && counted["scrollCount"] == 1 && counted["mouseDistancePx"] > 0) break;
    Sleep(20);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(counted["keyCount"], 3) << counted.dump();
  EXPECT_EQ(counted["leftClicks"], 1) << counted.dump();
  EXPECT_EQ(counted["rightClicks"], 1) << counted.dump();
  EXPECT_EQ(counted["scrollCount"], 1) << counted.dump();
  EXPECT_GT(counted["mouseDistancePx"], 0) << counted.dump();
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace kittora
