#include "shell/shell_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/bridge_message.h"
#include "models/settings.h"
#include "shell/bridge_text.h"
#include "shell/fake/fake_shell_host.h"
#include "shell/navigation.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::FakeShellHost;

class ShellCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared.add("echo", {{"text", ArgType::kString}}, [this](const Json& args) -> Result<Json> {
      ++echo_runs;
      return args["text"];
    });
    shared.add("fail", {}, [](const Json&) -> Result<Json> { return Error{"数据库已锁定"}; });
    core.add_page_commands([](CommandTable& table, const std::string& label) {
      table.add("whoami", {}, [label](const Json&) -> Result<Json> { return Json(label); });
    });
    core.start({&shared});
    host.run_timers();  // the control centre's page starts too
    host.calls.clear();
    host.logged.clear();
  }

  // The one message delivered to `page` since the last call.
  Json only_message_to(PageId page) {
    std::vector<Json> batches = host.batches_to(page);
    std::erase_if(host.deliveries, [page](const FakeShellHost::Delivery& d) { return d.page == page; });
    if (batches.size() != 1 || batches[0].size() != 1) return Json("not one message: " + Json(batches).dump());
    return batches[0][0];
  }

  FakeShellHost host;
  ShellCore core{host};
  CommandTable shared;
  int echo_runs = 0;
};

TEST_F(ShellCoreTest, ThePetStartsFirstAndTheControlCentreFollowsOnce) {
  const std::string pet = "load pet kittora://app/index.html?view=pet";
  const std::vector<std::string> dashboard = {"show dashboard",
                                              "load dashboard kittora://app/index.html?view=dashboard"};
  enum class First { kPetReady, kTimeLimit, kShown };
  struct Case {
    const char* name;
    First first;
    const char* logged;
  };
  const Case cases[] = {
      {"the pet has drawn", First::kPetReady, "debug: dashboard page: started (the pet has drawn)"},
      {"the pet never says so", First::kTimeLimit,
       "debug: dashboard page: started (the pet did not say it had drawn)"},
      {"shown by a second start before either", First::kShown, "debug: dashboard page: started (shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellHost fresh;
    ShellCore other(fresh);
    other.start({&shared});
    EXPECT_EQ(fresh.calls, std::vector<std::string>{pet});
    // Until it starts, nothing is sent to the control centre's page.
    other.emit("stats-tick", "{}");
    fresh.run_posted();
    EXPECT_TRUE(fresh.batches_to(PageId::kDashboard).empty());
    EXPECT_EQ(fresh.batches_to(PageId::kPet).size(), 1u);
    fresh.run_timers(ShellCore::kDashboardStartAfter - std::chrono::milliseconds(1));
    EXPECT_EQ(fresh.calls.size(), 1u);

    fresh.calls.clear();
    const std::string ready = R"({"id":1,"cmd":"pet_ready"})";
    switch (c.first) {
      case First::kPetReady: other.handle_request(PageId::kPet, ready); break;
      case First::kTimeLimit: fresh.run_timers(ShellCore::kDashboardStartAfter); break;
      case First::kShown: other.show_dashboard(); break;
    }
    EXPECT_EQ(fresh.calls, dashboard);
    EXPECT_EQ(std::count(fresh.logged.begin(), fresh.logged.end(), c.logged), 1);
    // Whatever comes next does not load it again.
    fresh.calls.clear();
    other.handle_request(PageId::kPet, ready);
    fresh.run_timers();
    EXPECT_TRUE(fresh.calls.empty());
    other.emit("stats-tick", "{}");
    fresh.run_posted();
    EXPECT_FALSE(fresh.batches_to(PageId::kDashboard).empty());
  }
}

// `levels` arrays inside one another, as text and as the value it reads as.
std::string deep(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
Json deep_value(size_t levels) {
  Json value = Json::array();
  for (size_t i = 1; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

TEST_F(ShellCoreTest, RequestsAreAnsweredToThePageThatAsked) {
  struct Case {
    const char* name;
    std::string message;
    std::optional<Json> id_hint;
    Json expected;  // null: nothing is delivered
  };
  const Case cases[] = {
      {"ok", R"({"id":1,"cmd":"echo","args":{"text":"喵"}})", {}, Json{{"id", 1}, {"ok", "喵"}}},
      {"string id", R"({"id":"a-7","cmd":"echo","args":{"text":""}})", {}, Json{{"id", "a-7"}, {"ok", ""}}},
      {"program error", R"({"id":2,"cmd":"fail"})", {}, Json{{"id", 2}, {"err", "数据库已锁定"}}},
      {"null args", R"({"id":3,"cmd":"whoami","args":null})", {}, Json{{"id", 3}, {"ok", "dashboard"}}},
      {"bad args", R"({"id":4,"cmd":"echo","args":{}})", {},
       Json{{"id", 4}, {"err", "command \"echo\": argument \"text\" is missing"}}},
      {"unknown command", R"({"id":5,"cmd":"drop_tables"})", {}, Json{{"id", 5}, {"err", "unknown command \"drop_tables\""}}},
      {"no command", R"({"id":6,"args":{}})", {}, Json{{"id", 6}, {"err", kMissingCommand}}},
      {"command not text", R"({"id":7,"cmd":7})", {}, Json{{"id", 7}, {"err", kMissingCommand}}},
      {"unreadable, id read apart", "{not json", Json(8), Json{{"id", 8}, {"err", kUnreadableRequest}}},
      {"unreadable, no id", "{not json", {}, nullptr},
      {"no id at all", R"({"cmd":"echo","args":{"text":"x"}})", {}, nullptr},
      // The bound counts the request's own object as its first level.
      {"nested to the bound", R"({"id":9,"cmd":"echo","args":{"text":"x","more":)" + deep(kMaxRequestDepth - 2) + "}}",
       {}, Json{{"id", 9}, {"ok", "x"}}},
      {"nested past it", R"({"id":10,"cmd":"echo","args":{"text":"x","more":)" + deep(kMaxRequestDepth - 1) + "}}",
       {}, Json{{"id", 10}, {"err", kTooDeepRequest}}},
      {"nested 100,000 deep", R"({"id":11,"cmd":"echo","args":{"text":"x","more":)" + deep(100'000) + "}}", {},
       Json{{"id", 11}, {"err", kTooDeepRequest}}},
      {"an id nested too deep", R"({"id":)" + deep(100'000) + "}", {}, Json{{"id", deep_value(kMaxRequestDepth - 1)}, {"err", kTooDeepRequest}}},
      {"too deep without an id", deep(100'000), Json(12), Json{{"id", 12}, {"err", kTooDeepRequest}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.handle_request(PageId::kDashboard, c.message, c.id_hint);
    EXPECT_TRUE(host.batches_to(PageId::kPet).empty());
    if (c.expected.is_null()) {
      EXPECT_TRUE(host.deliveries.empty());
      host.deliveries.clear();
    } else {
      EXPECT_EQ(only_message_to(PageId::kDashboard), c.expected);
    }
  }
  EXPECT_EQ(echo_runs, 3);
}

TEST_F(ShellCoreTest, UnknownCommandsNeverReachProgramCode) {
  core.handle_request(PageId::kPet, R"({"id":1,"cmd":"echo ","args":{"text":"x"}})");
  EXPECT_EQ(only_message_to(PageId::kPet)["err"], "unknown command \"echo \"");
  EXPECT_EQ(echo_runs, 0);
}

TEST_F(ShellCoreTest, APageOutsideOurOriginIsNotServed) {
  for (const char* address : {"https://example.com/", "", "kittora://apple/index.html", "about:blank"}) {
    SCOPED_TRACE(address);
    host.address[PageId::kPet] = address;
    core.handle_request(PageId::kPet, R"({"id":1,"cmd":"echo","args":{"text":"x"}})");
  }
  EXPECT_TRUE(host.deliveries.empty());
  EXPECT_EQ(echo_runs, 0);
}

TEST_F(ShellCoreTest, EachPageHasItsOwnTableBeforeTheSharedOnes) {
  core.handle_request(PageId::kPet, R"({"id":1,"cmd":"whoami"})");
  core.handle_request(PageId::kDashboard, R"({"id":2,"cmd":"whoami"})");
  EXPECT_EQ(only_message_to(PageId::kPet)["ok"], "pet");
  EXPECT_EQ(only_message_to(PageId::kDashboard)["ok"], "dashboard");
  // Window operations act on the window of the page that asked.
  for (const char* cmd : {"window_start_dragging", "window_minimize", "window_toggle_maximize", "window_close"}) {
    core.handle_request(PageId::kPet, Json{{"id", cmd}, {"cmd", cmd}}.dump());
  }
  EXPECT_EQ(host.calls, (std::vector<std::string>{"drag pet", "minimize pet", "toggle-maximize pet", "close pet"}));
  EXPECT_EQ(host.batches_to(PageId::kPet).size(), 4u);
}

TEST_F(ShellCoreTest, TheFirstRequestOfEachPageIsLoggedOnce) {
  core.handle_request(PageId::kPet, R"({"id":1,"cmd":"whoami"})");
  core.handle_request(PageId::kPet, R"({"id":2,"cmd":"whoami"})");
  core.handle_request(PageId::kDashboard, R"({"id":3,"cmd":"echo","args":{"text":""}})");
  EXPECT_EQ(host.logged, (std::vector<std::string>{"debug: pet page: first bridge request (whoami)",
                                                   "debug: dashboard page: first bridge request (echo)"}));
}

TEST_F(ShellCoreTest, EventsAreBatchedInOrderOnTheMainLoop) {
  core.emit("stats-tick", R"({"n":1})");
  core.emit_to("pet", "ai-stream-chunk", R"({"text":"a"})");
  core.emit("clipboard-updated", "true");
  core.emit_to("dashboard", "ai-stream-end", "null");
  core.emit("bare", "");
  // Nothing reaches a page off the main loop, and one wake-up serves them all.
  EXPECT_TRUE(host.deliveries.empty());
  EXPECT_EQ(host.posted_count(), 1u);
  host.run_posted();
  const std::vector<Json> pet = host.batches_to(PageId::kPet);
  const std::vector<Json> dashboard = host.batches_to(PageId::kDashboard);
  ASSERT_EQ(pet.size(), 1u);
  ASSERT_EQ(dashboard.size(), 1u);
  EXPECT_EQ(pet[0], Json::parse(R"([{"event":"stats-tick","payload":{"n":1}},
    {"event":"ai-stream-chunk","payload":{"text":"a"}},{"event":"clipboard-updated","payload":true},
    {"event":"bare","payload":null}])"));
  EXPECT_EQ(dashboard[0], Json::parse(R"([{"event":"stats-tick","payload":{"n":1}},
    {"event":"clipboard-updated","payload":true},{"event":"ai-stream-end","payload":null},
    {"event":"bare","payload":null}])"));
  // A drained queue schedules anew; a page with nothing for it gets no batch.
  host.deliveries.clear();
  core.emit_to("pet", "pet-interact", "\"pet\"");
  EXPECT_EQ(host.posted_count(), 1u);
  host.run_posted();
  EXPECT_EQ(host.batches_to(PageId::kPet).size(), 1u);
  EXPECT_TRUE(host.batches_to(PageId::kDashboard).empty());
}

TEST_F(ShellCoreTest, EventsFromManyThreadsKeepEachThreadsOrderAndAreBoundedWhileTheLoopStalls) {
  constexpr int kThreads = 4, kEach = 3000;  // 12000 > the queue's bound
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) core.emit("e", Json{{"t", t}, {"i", i}}.dump());
    });
  }
  for (auto& thread : threads) thread.join();
  host.run_posted();
  const std::vector<Json> batches = host.batches_to(PageId::kPet);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].size(), ShellCore::kMaxQueuedEvents);
  std::vector<int> last(kThreads, -1);
  for (const Json& message : batches[0]) {
    const int t = message["payload"]["t"], i = message["payload"]["i"];
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
  // The bound is on undelivered events: once drained, new ones flow again.
  host.deliveries.clear();
  core.emit("after", "1");
  host.run_posted();
  EXPECT_EQ(host.batches_to(PageId::kPet).size(), 1u);
}

TEST_F(ShellCoreTest, TextHandedToTheToolkitIsAlwaysValidUtf8) {
  core.emit("clipboard-text", "\"ok \xC3\x28 \xF0\x9F\x90\xB1\"");
  host.run_posted();
  ASSERT_EQ(host.batches_to(PageId::kPet).size(), 1u);
  EXPECT_EQ(host.deliveries[0].batch,
            "[{\"event\":\"clipboard-text\",\"payload\":\"ok \xEF\xBF\xBD( \xF0\x9F\x90\xB1\"}]");
  host.deliveries.clear();
  shared.add("bytes", {}, [](const Json&) -> Result<Json> { return Json(std::string("a\xFF")); });
  core.handle_request(PageId::kPet, R"({"id":1,"cmd":"bytes"})");
  EXPECT_EQ(only_message_to(PageId::kPet)["ok"], "a\xEF\xBF\xBD");
}

// ---- Our scheme -----------------------------------------------------------------

struct Answered {
  std::optional<Response> response;
  std::string body() const { return std::string(response->body.data ? response->body.data : "", response->body.size); }
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : response->headers) {
      if (n == name) return v;
    }
    return "<none>";
  }
};

class ShellResourceTest : public ShellCoreTest {
 protected:
  void SetUp() override {
    ShellCoreTest::SetUp();
    host.files["/index.html"] = "<!doctype html>";
    host.files["/vendor/three.min.js"] = "var THREE;";
    core.add_generated_resources(
        [](std::string_view path) { return path.starts_with("/made/"); },
        [this](const std::string& path) {
          served_on.push_back(std::this_thread::get_id());
          if (path == "/made/missing") return app_uri::Resource{404, "text/plain", ""};
          return app_uri::Resource{200, "image/png", "PNG:" + path};
        });
  }
  Answered ask(std::string_view uri, std::string_view page = "kittora://app/index.html?view=dashboard") {
    auto answered = std::make_shared<Answered>();
    core.handle_resource(uri, page, [answered](Response r) { answered->response = std::move(r); });
    // Made answers come from the worker through the main loop.
    for (int i = 0; i < 2000 && !answered->response; ++i) {
      if (host.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *answered;
  }
  std::vector<std::thread::id> served_on;
};

TEST_F(ShellResourceTest, EveryAnswerCarriesThePolicyAndItsType) {
  struct Case {
    const char* uri;
    const char* page;
    int status;
    const char* type;
    const char* body;
    const char* cache;
  };
  const char* ours = "kittora://app/index.html?view=pet";
  const Case cases[] = {
      {"kittora://app/index.html?view=pet", ours, 200, "text/html", "<!doctype html>", "<none>"},
      {"kittora://app/", ours, 200, "text/html", "<!doctype html>", "<none>"},
      {"kittora://app/vendor/three%2Emin.js#x", ours, 200, "text/javascript", "var THREE;", "<none>"},
      {"kittora://app/vendor/../index.html", ours, 404, "text/plain", "", "<none>"},
      {"kittora://app/nothing.js", ours, 404, "text/plain", "", "<none>"},
      {"kittora://apple/index.html", ours, 404, "text/plain", "", "<none>"},
      {"kittora://app/made/1.png?v=2", ours, 200, "image/png", "PNG:/made/1.png", "private, max-age=86400, immutable"},
      {"kittora://app/made/missing", ours, 404, "text/plain", "", "no-store"},
      {"kittora://app/made/1.png", "https://example.com/", 403, "text/plain", "", "no-store"},
      {"kittora://app/made/1.png", "", 403, "text/plain", "", "no-store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + std::string(" from ") + c.page);
    const Answered a = ask(c.uri, c.page);
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->status, c.status);
    EXPECT_EQ(a.response->content_type, c.type);
    EXPECT_EQ(a.header("Content-Type"), c.type);
    EXPECT_EQ(a.header("Content-Security-Policy"), kContentSecurityPolicy);
    EXPECT_EQ(a.header("Cache-Control"), c.cache);
    EXPECT_EQ(a.body(), c.body);
  }
  // Refused pictures were never made.
  EXPECT_EQ(served_on.size(), 2u);
}

TEST_F(ShellResourceTest, MadeAnswersComeOffTheMainLoopInTheOrderAsked) {
  std::vector<std::string> order;
  for (int i = 0; i < 20; ++i) {
    core.handle_resource("kittora://app/made/" + std::to_string(i), "kittora://app/",
                         [&order](Response r) { order.emplace_back(r.body.data, r.body.size); });
  }
  EXPECT_TRUE(order.empty());  // never inline
  for (int i = 0; i < 2000 && order.size() < 20; ++i) {
    if (host.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], "PNG:/made/" + std::to_string(i));
  for (const auto& id : served_on) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(AppPathTest, OnlyOurOriginHasAPath) {
  EXPECT_EQ(app_path_of("kittora://app/a/b.js?x=1#y"), "/a/b.js");
  EXPECT_EQ(app_path_of("kittora://app?view=pet"), "");
  EXPECT_EQ(app_path_of("kittora://app.evil/a"), std::nullopt);
  EXPECT_EQ(app_path_of("https://app/a"), std::nullopt);
}

// ---- Navigation and windows ---------------------------------------------------------

TEST(NavigationTest, TheViewsNeverLeaveOurOrigin) {
  struct Case {
    const char* url;
    bool new_window;
    bool gesture;
    Navigation expected;
  };
  const Case cases[] = {
      {"kittora://app/index.html?view=pet", false, false, Navigation::kStay},
      {"about:blank", false, false, Navigation::kStay},
      {"kittora://app/index.html", true, true, Navigation::kRefuse},
      {"kittora://apple/", false, true, Navigation::kRefuse},
      {"https://gitee.com/x", false, true, Navigation::kOpenOutside},
      {"https://gitee.com/x", true, true, Navigation::kOpenOutside},
      {"http://127.0.0.1:8080/", false, true, Navigation::kOpenOutside},
      {"mailto:a@b.c", false, true, Navigation::kOpenOutside},
      {"https://gitee.com/x", false, false, Navigation::kRefuse},
      {"file:///etc/passwd", false, true, Navigation::kRefuse},
      {"javascript:alert(1)", false, true, Navigation::kRefuse},
      {"data:text/html,hi", false, true, Navigation::kRefuse},
      {"", false, true, Navigation::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(decide_navigation(c.url, c.new_window, c.gesture), c.expected);
  }
}

TEST_F(ShellCoreTest, LinksOpenOutsideOnlyWhenThePolicySaysSo) {
  EXPECT_TRUE(core.allow_navigation("kittora://app/index.html?view=dashboard", false, false));
  EXPECT_FALSE(core.allow_navigation("https://gitee.com/kittora", false, true));
  EXPECT_FALSE(core.allow_navigation("https://example.com/", false, false));
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://gitee.com/kittora"});
}

TEST_F(ShellCoreTest, TheControlCentreHidesOnCloseAndThePetCloses) {
  EXPECT_FALSE(core.on_close_request(PageId::kDashboard));
  EXPECT_TRUE(core.on_close_request(PageId::kPet));
  EXPECT_EQ(host.calls, std::vector<std::string>{"hide dashboard"});
  core.show_dashboard();
  host.run_posted();
  const std::vector<Json> batches = host.batches_to(PageId::kPet);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], Json::parse(R"([{"event":"dashboard-visibility","payload":false},
                                        {"event":"dashboard-visibility","payload":true}])"));
  EXPECT_EQ(host.calls.back(), "show dashboard");
}

// The hidden control centre: asked after the delay, unloaded when it agrees
// and nothing of it runs, loaded again (hidden) ahead of its next reminder
// and at once when shown.
class HiddenDashboardTest : public ShellCoreTest {
 protected:
  void SetUp() override {
    core.set_wall_clock([this] { return now_ms; });
    core.add_unload_guard([this](PageId page) { return page == PageId::kDashboard && busy; });
    ShellCoreTest::SetUp();
  }
  // Hides the control centre and runs the release check; true when the page was asked.
  bool hide_and_wait() {
    core.on_close_request(PageId::kDashboard);
    host.run_posted();
    host.deliveries.clear();
    host.run_timers(std::chrono::milliseconds(60000));
    return asked();
  }
  bool asked() {
    bool found = false;
    for (const Json& batch : host.batches_to(PageId::kDashboard)) {
      for (const Json& m : batch) found = found || m.value("event", "") == "dashboard-release";
    }
    host.deliveries.clear();
    return found;
  }
  Json release(const std::string& args) {
    core.handle_request(PageId::kDashboard,
                        R"({"id":7,"cmd":"dashboard_release","args":)" + args + "}");
    Json answer = only_message_to(PageId::kDashboard);
    host.run_posted();
    return answer.value("ok", Json());
  }
  int unloads() { return static_cast<int>(std::count(host.calls.begin(), host.calls.end(), "unload dashboard")); }

  int64_t now_ms = 1'700'000'000'000;
  bool busy = false;
};

TEST_F(HiddenDashboardTest, AHiddenPageThatAgreesIsUnloadedAndComesBackOnTheSameAddressWhenShown) {
  ASSERT_TRUE(hide_and_wait());
  EXPECT_EQ(release(R"({"wakeAt":null})")["released"], true);
  EXPECT_EQ(unloads(), 1);
  EXPECT_TRUE(core.dashboard_unloaded());
  // Nothing is sent to a page that is not there.
  host.deliveries.clear();
  core.emit("stats-tick", "{}");
  host.run_posted();
  EXPECT_TRUE(host.batches_to(PageId::kDashboard).empty());
  EXPECT_EQ(host.batches_to(PageId::kPet).size(), 1u);
  // Without a wake-up time nothing brings it back but showing, which loads it visible.
  host.calls.clear();
  host.run_timers();
  EXPECT_TRUE(host.calls.empty());
  core.show_dashboard();
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], "load dashboard kittora://app/index.html?view=dashboard&resume=1");
  EXPECT_EQ(host.calls[1], "show dashboard");
  EXPECT_FALSE(core.dashboard_unloaded());
}

TEST_F(HiddenDashboardTest, ThePageIsLoadedAgainHiddenAheadOfItsNextReminderAndAskedAgainAfterIt) {
  ASSERT_TRUE(hide_and_wait());
  const int64_t wake = now_ms + 10 * 60 * 1000;
  EXPECT_EQ(release(R"({"wakeAt":)" + std::to_string(wake) + "}")["released"], true);
  const auto delays = host.timer_delays();
  ASSERT_FALSE(delays.empty());
  // The retry armed before the answer is stale; the wake-up timer is the last one.
  EXPECT_EQ(delays.back(), std::chrono::milliseconds(10 * 60 * 1000) - ShellCore::kWakeLead);
  host.calls.clear();
  host.run_timers();
  EXPECT_EQ(host.calls, std::vector<std::string>{
                            "load dashboard kittora://app/index.html?view=dashboard&resume=1&hidden=1"});
  // Loaded again and still hidden: asked again a minute later.
  host.deliveries.clear();
  EXPECT_EQ(host.timer_delays(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(60000)});
  host.run_timers();
  EXPECT_TRUE(asked());
}

TEST_F(HiddenDashboardTest, NothingIsUnloadedThatWouldStopWhatTheUserStarted) {
  struct Case {
    const char* name;
    bool busy;           // an AI answer or an update runs in the back end
    std::string args;    // the page's answer
    bool show_first;     // the user shows the control centre before the answer
  };
  const int64_t soon = now_ms + 30 * 1000;  // due before it could go and come back
  const Case cases[] = {
      {"busy back end", true, R"({"wakeAt":null})", false},
      {"the page keeps itself", false, R"({"wakeAt":null,"keep":true})", false},
      {"a reminder due soon", false, R"({"wakeAt":)" + std::to_string(soon) + "}", false},
      {"shown meanwhile", false, R"({"wakeAt":null})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    busy = c.busy;
    const bool was_asked = hide_and_wait();
    EXPECT_EQ(was_asked, !c.busy);
    if (c.show_first) core.show_dashboard();
    EXPECT_EQ(release(c.args)["released"], false);
    EXPECT_EQ(unloads(), 0);
    if (!c.show_first) {
      // Asked again later, and agreed to once nothing holds it.
      busy = false;
      host.run_timers(std::chrono::milliseconds(60000));
      EXPECT_TRUE(asked());
      core.show_dashboard();
    }
    host.run_timers();
    host.run_posted();
    host.deliveries.clear();
  }
}

TEST_F(ShellCoreTest, MaximisingIsReportedAndAReloadedPageLearnsIt) {
  std::vector<PageId> loads;
  core.add_page_load_listener([&loads](PageId page) { loads.push_back(page); });
  core.on_maximized_changed(PageId::kDashboard, true);
  core.on_page_loaded(PageId::kPet);
  core.on_page_loaded(PageId::kDashboard);  // not maximised: nothing to tell
  host.maximized[PageId::kDashboard] = true;
  core.on_page_loaded(PageId::kDashboard);
  core.on_maximized_changed(PageId::kDashboard, false);
  host.run_posted();
  const std::vector<Json> batches = host.batches_to(PageId::kDashboard);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], Json::parse(R"([{"event":"dashboard-maximized","payload":true},
    {"event":"dashboard-maximized","payload":true},{"event":"dashboard-maximized","payload":false}])"));
  EXPECT_EQ(loads, (std::vector<PageId>{PageId::kPet, PageId::kDashboard, PageId::kDashboard}));
}

TEST_F(ShellCoreTest, ACrashedPageLoadsAgainButOneWeEndedDoesNot) {
  core.on_page_ended(PageId::kPet, PageEnd::kByUs);
  core.on_page_ended(PageId::kPet, PageEnd::kCrashed);
  core.on_page_ended(PageId::kDashboard, PageEnd::kOverMemoryLimit);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"reload pet", "reload dashboard"}));
  ASSERT_EQ(host.logged.size(), 2u);
  EXPECT_NE(host.logged[1].find("over its memory limit"), std::string::npos);
}

TEST_F(ShellCoreTest, PetWindowOperationsGoToTheToolkit) {
  AppSettings settings;
  settings.pet_visible = false;
  core.apply_pet_window_settings(settings);
  core.place_pet_bottom_right();
  core.resize_pet_window(400, 300);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"apply-pet visible=0", "place-pet", "resize-pet 400x300"}));
}

// ---- The file-dialog gate ----------------------------------------------------------

class FileGateTest : public ShellCoreTest {
 protected:
  Json call(const Json& request) {
    core.handle_request(PageId::kDashboard, request.dump());
    return only_message_to(PageId::kDashboard);
  }
  // Answers the dialog the page opened last.
  Json answer_dialog(std::optional<std::string> path) {
    EXPECT_FALSE(host.dialogs.empty());
    auto dialog = std::move(host.dialogs.back());
    host.dialogs.pop_back();
    dialog.done(std::move(path));
    return only_message_to(PageId::kDashboard);
  }
  std::string file(const char* name) { return (dir.path() / name).string(); }
  Json read(const std::string& path) { return call({{"id", 1}, {"cmd", "read_text_file"}, {"args", {{"path", path}}}}); }
  Json write(const std::string& path, const std::string& text) {
    return call({{"id", 2}, {"cmd", "write_text_file"}, {"args", {{"path", path}, {"contents", text}}}});
  }
  void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  testing::TempDir dir;
};

TEST_F(FileGateTest, OnlyPathsChosenInADialogOfThisRunAreReadOrWritten) {
  const std::string backup = file("备份.json");
  put(backup, "{}");
  EXPECT_EQ(read(backup)["err"], kNotChosen);
  EXPECT_EQ(write(backup, "x")["err"], kNotChosen);

  core.handle_request(PageId::kDashboard,
                      R"({"id":"s","cmd":"dialog_save_file","args":{"title":"导出","defaultName":"k.json","filterName":"JSON","filterExtension":"json"}})");
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].parent, PageId::kDashboard);
  EXPECT_TRUE(host.dialogs[0].request.save);
  EXPECT_EQ(host.dialogs[0].request.title, "导出");
  EXPECT_EQ(host.dialogs[0].request.default_name, "k.json");
  EXPECT_EQ(host.dialogs[0].request.filter_extension, "json");
  EXPECT_EQ(answer_dialog(backup), (Json{{"id", "s"}, {"ok", backup}}));
  EXPECT_EQ(write(backup, "{\"名字\":\"Nimbi 🐱\"}")["ok"], nullptr);
  EXPECT_EQ(read(backup)["err"], kNotChosen);  // saving allows writing only

  core.handle_request(PageId::kDashboard, R"({"id":"o","cmd":"dialog_open_file","args":{"title":"导入"}})");
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_FALSE(host.dialogs[0].request.save);
  EXPECT_EQ(answer_dialog(backup)["ok"], backup);
  EXPECT_EQ(read(backup)["ok"], "{\"名字\":\"Nimbi 🐱\"}");
  EXPECT_EQ(write(file("other.json"), "x")["err"], kNotChosen);
  EXPECT_FALSE(std::filesystem::exists(file("other.json")));
}

TEST_F(FileGateTest, ACancelledDialogAnswersNullToThePageThatAsked) {
  core.handle_request(PageId::kPet, R"({"id":1,"cmd":"dialog_open_file","args":{"title":"t"}})");
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].parent, PageId::kPet);
  host.dialogs[0].done(std::nullopt);
  EXPECT_EQ(only_message_to(PageId::kPet), (Json{{"id", 1}, {"ok", nullptr}}));
}

TEST_F(FileGateTest, ChosenFilesThatAreNotTextOrTooLargeAreRefusedWithAReason) {
  const std::string binary = file("a.bin"), huge = file("huge.json"), gone = file("gone.json");
  put(binary, std::string("PK\x03\x04\xFF\xFE", 6));
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, 64 * 1024 * 1024 + 1);  // sparse: costs no disk
  for (const std::string& path : {binary, huge, gone}) {
    core.handle_request(PageId::kDashboard, R"({"id":1,"cmd":"dialog_open_file","args":{"title":"t"}})");
    answer_dialog(path);
  }
  EXPECT_EQ(read(binary)["err"], kNotUtf8);
  EXPECT_EQ(read(huge)["err"], kTooLarge);
  const Json missing = read(gone);
  ASSERT_TRUE(missing.contains("err"));
  EXPECT_TRUE(missing["err"].get<std::string>().starts_with("无法读取文件："));
}

TEST_F(FileGateTest, AFailedWriteLeavesTheOldFileWhole) {
  const std::string target = file("sub/backup.json");
  core.handle_request(PageId::kDashboard, R"({"id":1,"cmd":"dialog_save_file","args":{"title":"t"}})");
  answer_dialog(target);
  // Its folder does not exist: the write fails with the system's reason.
  const Json failed = write(target, "x");
  ASSERT_TRUE(failed.contains("err"));
  EXPECT_TRUE(failed["err"].get<std::string>().starts_with("无法写入文件："));
  std::filesystem::create_directory(dir.path() / "sub");
  put(target, "old");
  EXPECT_EQ(write(target, "new")["ok"], nullptr);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "sub"), {}), 1);  // no temporary left
}

// ---- Bridge text shared with the harness ---------------------------------------------

TEST(BridgeTextTest, AnswersAndEventsAreOneJsonObjectEach) {
  EXPECT_EQ(answer_text(7, Json{{"a", 1}}), R"({"id":7,"ok":{"a":1}})");
  EXPECT_EQ(answer_text("x", Error{"记录不存在"}), R"({"id":"x","err":"记录不存在"})");
  EXPECT_EQ(answer_text(nullptr, Json(nullptr)), R"({"id":null,"ok":null})");
  EXPECT_EQ(event_text("stats-reset", "true"), R"({"event":"stats-reset","payload":true})");
  EXPECT_EQ(event_text("x", ""), R"({"event":"x","payload":null})");
}

}  // namespace
}  // namespace kittora
