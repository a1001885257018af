// The WebView2 page engine (shell_win32_edge.cc) running under Wine: a copy
// of the product kittora.exe with the WebView2 stand-in as its
// WebView2Loader.dll (testing/webview2_stand_in_protocol.h). The test plays
// the runtime's side through the stand-in: it loads each page through our
// scheme, checks what the engine set up before the first navigation, speaks
// the bridge as the page's injected script does, raises navigations, new
// windows and process failures, and reads which calls the engine made.
// Nothing is drawn and no script runs: the stand-in has no browser.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/json.h"
#include "platform/win32/testing/app_process_win32.h"
#include "platform/win32/testing/webview2_stand_in_driver.h"
#include "platform/win32/testing/webview2_stand_in_protocol.h"
#include "platform/win32/wide_text.h"
#include "shell/app_uri.h"
#include "shell/resources.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;
using testing_win32::beside_tests;
using testing_win32::eventually;
using testing_win32::kPatience;
using testing_win32::Process;
using testing_win32::StandInDriver;
using testing_win32::StandInPage;

constexpr const char* kPet = "KittoraPet";
constexpr const char* kDashboard = "KittoraDashboard";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string hex_of(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The files the built index.html names by path, with the resource context
// the runtime asks for each in.
std::vector<std::pair<std::string, std::string>> files_named_by(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::regex tag(R"re(<(script|link)\b[^>]*\b(?:src|href)="(/[^"]+)"[^>]*>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string element = (*it)[0];
    const bool script = (*it)[1] == "script" || element.find("modulepreload") != std::string::npos;
    files.emplace_back((*it)[2], script ? "script" : "stylesheet");
  }
  return files;
}

// The calls log entries named `call` (for the view `view`, when given).
std::vector<Json> calls_named(const Json& state, const std::string& call, std::optional<int> view = std::nullopt) {
  std::vector<Json> found;
  for (const Json& entry : state["calls"]) {
    if (entry["call"] == call && (!view || entry.value("view", 0) == *view)) found.push_back(entry);
  }
  return found;
}

std::optional<Json> view_state(const Json& state, int id) {
  for (const Json& view : state["views"]) {
    if (view["id"] == id) return view;
  }
  return std::nullopt;
}

// The newest open view in a window of that class.
std::optional<Json> open_view(const Json& state, const std::string& window_class) {
  std::optional<Json> found;
  for (const Json& view : state["views"]) {
    if (view["class"] == window_class && !view["closed"].get<bool>()) found = view;
  }
  return found;
}

bool committed_our_page(const Json& view) {
  return app_uri::is_app_url(view["source"].get<std::string>()) && view["document"].get<int64_t>() > 0;
}

// Outside addresses open with a recorder in place of the user's browser: it
// writes each one to a file, so nothing leaves the machine. Registered in the
// tests' own Wine prefix for as long as the test runs.
class OutsideOpener {
 public:
  explicit OutsideOpener(const std::filesystem::path& file) : file_(file) {
    const std::wstring command = L"\"" + beside_tests(KITTORA_OPEN_RECORDER_BIN).wstring() + L"\" \"" +
                                 file.wstring() + L"\" \"%1\"";
    for (const wchar_t* scheme : {L"https", L"http", L"mailto"}) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
      for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
          continue;
        }
        Saved saved{root, key, std::nullopt};
        std::wstring old(4096, L'\0');
        DWORD size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
        DWORD type = 0;
        if (RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &size) ==
            ERROR_SUCCESS) {
          old.resize(size / sizeof(wchar_t));
          while (!old.empty() && old.back() == L'\0') old.pop_back();
          saved.value = old;
        }
        RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
        saved_.push_back(saved);
      }
    }
  }
  ~OutsideOpener() {
    for (const Saved& saved : saved_) {
      HKEY opened = nullptr;
      if (RegOpenKeyExW(saved.root, saved.key.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) continue;
      if (saved.value) {
        RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.value->c_str()),
                       static_cast<DWORD>((saved.value->size() + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(opened, nullptr);
      }
      RegCloseKey(opened);
    }
  }
  // The addresses opened so far.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(file_));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  struct Saved {
    HKEY root;
    std::wstring key;
    std::optional<std::wstring> value;
  };
  std::filesystem::path file_;
  std::vector<Saved> saved_;
};

// The product with the stand-in, on the per-user data folder of the tests'
// Wine prefix (the product takes no other), emptied before and after.
class EdgeApp {
 public:
  explicit EdgeApp(Json faults = Json::array())
      : data_(fresh_data_dir()),
        pipe_(L"kittora-edge-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_)),
        process_(beside_tests(KITTORA_EDGE_APP_BIN), {},
                 {{webview2_stand_in::kPipeVariable, pipe_},
                  {webview2_stand_in::kFaultsVariable, win32::to_wide(faults.dump())},
                  {webview2_stand_in::kLogVariable, log_file().wstring()},
                  {L"KITTORA_TEST_NOTICE_FILE", notice_file().wstring()}}),
        driver(pipe_, kPatience) {
    EXPECT_TRUE(process_.started());
    EXPECT_TRUE(driver.connected());
  }
  ~EdgeApp() {
    // An orderly exit, so the next test finds no copy running on the folder.
    if (!process_.wait(0)) {
      Process quit(beside_tests(KITTORA_EDGE_APP_BIN), {L"--quit-running"}, {});
      quit.wait(60000);
      process_.wait(60000);
    }
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }

  Json state() { return driver.state(); }
  // The view of that window once its first page of our origin committed.
  std::optional<Json> wait_loaded(const std::string& window_class) {
    std::optional<Json> view;
    eventually([&] {
      view = open_view(state(), window_class);
      return view && committed_our_page(*view);
    });
    return view && committed_our_page(*view) ? view : std::nullopt;
  }
  // Both pages loaded, the pet having said it has drawn.
  bool start_pages() {
    if (!wait_loaded(kPet)) return false;
    StandInPage pet(driver, kPet);
    if (!pet.call("pet_ready").contains("ok")) return false;
    return wait_loaded(kDashboard).has_value();
  }
  Process& process() { return process_; }
  std::filesystem::path data_dir() const { return data_; }
  std::vector<Json> logged_calls() const {
    std::vector<Json> calls;
    std::istringstream in(read_file(log_file()));
    for (std::string line; std::getline(in, line);) {
      if (Json entry = Json::parse(line, nullptr, false); entry.is_object()) calls.push_back(entry);
    }
    return calls;
  }
  std::string notice() const { return read_file(notice_file()); }

 private:
  static std::filesystem::path fresh_data_dir() {
    const std::filesystem::path data = default_data_dir();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return data;
  }
  std::filesystem::path log_file() const { return dir_.path() / "stand-in.log"; }
  std::filesystem::path notice_file() const { return dir_.path() / "notice.txt"; }

  static inline int count_ = 0;
  testing::TempDir dir_;
  std::filesystem::path data_;
  std::wstring pipe_;
  Process process_;

 public:
  StandInDriver driver;
};

// ---- Before the first navigation ------------------------------------------------------

TEST(WindowsEdge, TheEnvironmentRegistersOurSchemeAndTheViewsAreSetUpBeforeTheyNavigate) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  const Json state = app.state();

  // One environment for both windows, on the data folder's webview folder.
  ASSERT_EQ(state["environments"].size(), 1u) << state["environments"].dump();
  const Json& environment = state["environments"][0];
  EXPECT_EQ(environment["result"], "0x00000000");
  EXPECT_EQ(std::filesystem::path(win32::to_wide(environment["user_data_folder"].get<std::string>())),
            app.data_dir() / "webview");
  const Json& options = environment["options"];
  EXPECT_EQ(options["target_compatible_browser_version"], win32::to_utf8(KITTORA_WEBVIEW2_TARGET_VERSION));
  ASSERT_EQ(options["custom_schemes"].size(), 1u);
  const Json& scheme = options["custom_schemes"][0];
  EXPECT_EQ(scheme["name"], "kittora");
  EXPECT_EQ(scheme["treat_as_secure"], true);  // a secure context, as https would be
  EXPECT_EQ(scheme["has_authority_component"], true);  // kittora://app is an origin of its own

  struct Case {
    const char* window_class;
    const char* first_address;
    int background_alpha;  // the pet is clear where its page draws nothing
  };
  for (const Case& c : {Case{kPet, "kittora://app/index.html?view=pet", 0},
                        Case{kDashboard, "kittora://app/index.html?view=dashboard", 255}}) {
    SCOPED_TRACE(c.window_class);
    const std::optional<Json> view = open_view(state, c.window_class);
    ASSERT_TRUE(view);
    ASSERT_FALSE((*view)["navigations"].empty());
    EXPECT_EQ((*view)["navigations"][0]["uri"], c.first_address);
    const Json& setup = (*view)["before_first_navigation"];
    const Json& settings = setup["settings"];
    EXPECT_EQ(settings["AreDefaultContextMenusEnabled"], false);
    EXPECT_EQ(settings["AreDevToolsEnabled"], false);  // the product never opens them
    EXPECT_EQ(settings["IsStatusBarEnabled"], false);
    EXPECT_EQ(settings["IsZoomControlEnabled"], false);
    EXPECT_EQ(settings["IsWebMessageEnabled"], true);
    EXPECT_EQ(settings["IsScriptEnabled"], true);
    EXPECT_EQ(setup["background"]["a"], c.background_alpha);
    // The bridge script: the page's names mapped onto WebView2's messaging.
    ASSERT_EQ(setup["scripts"].size(), 1u);
    const std::string script = setup["scripts"][0];
    for (const char* name : {"chrome.webview", "messageHandlers", "kittora", "postMessage", "__kittoraReceive",
                             "addEventListener('message'"}) {
      EXPECT_NE(script.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(setup["filters"], Json::parse(R"([{"uri":"kittora://app/*","context":"all"}])"));
    for (const char* event : {"WebMessageReceived", "WebResourceRequested", "NavigationStarting", "NewWindowRequested",
                              "ContentLoading", "ProcessFailed"}) {
      EXPECT_EQ(setup["handlers"].value(event, 0), 1) << event;
    }
  }
  EXPECT_EQ(state["violations"], Json::array());
}

// ---- Our scheme -------------------------------------------------------------------------

TEST(WindowsEdge, EachPageLoadsThroughOurSchemeAsTheRuntimeAsksForIt) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  const std::string index = read_file(std::filesystem::path(KITTORA_DIST_DIR) / "index.html");
  ASSERT_FALSE(index.empty()) << "the front end is built into " << KITTORA_DIST_DIR;
  const auto named = files_named_by(index);
  ASSERT_GE(named.size(), 5u);

  for (const char* window_class : {kPet, kDashboard}) {
    SCOPED_TRACE(window_class);
    const std::optional<Json> view = app.wait_loaded(window_class);
    ASSERT_TRUE(view);
    // The navigation's own document request: index.html with the policy.
    const Json& document = (*view)["navigations"][0]["response"];
    EXPECT_EQ(document["status"], 200);
    EXPECT_EQ(document["headers"]["content-type"], "text/html");
    EXPECT_EQ(document["headers"]["content-security-policy"], kContentSecurityPolicy);
    EXPECT_EQ(document["size"], index.size());

    struct Request {
      std::string path;
      std::string context;
      int status;
      std::string type;
    };
    std::vector<Request> requests;
    for (const auto& [path, context] : named) {
      requests.push_back({path, context, 200, std::string(app_uri::mime_type_for(path))});
    }
    requests.push_back({"/audio/purring-cat.mp3", "media", 200, "audio/mpeg"});
    requests.push_back({"/", "document", 200, "text/html"});
    requests.push_back({"/no-such-file.js", "script", 404, "text/plain"});
    requests.push_back({"/vendor/../index.html", "script", 404, "text/plain"});
    for (const Request& r : requests) {
      SCOPED_TRACE(r.path);
      Result<Json> answer = app.driver.call(
          {{"op", "request"}, {"view", (*view)["id"]}, {"uri", std::string(app_uri::kOrigin) + r.path},
           {"context", r.context}});
      ASSERT_TRUE(answer.ok()) << answer.error();
      const Json& got = answer.value();
      ASSERT_EQ(got["answered"], true) << got.dump();
      EXPECT_EQ(got["status"], r.status);
      EXPECT_EQ(got["headers"]["content-type"], r.type);
      EXPECT_EQ(got["headers"]["content-security-policy"], kContentSecurityPolicy);
      if (r.status == 200) {
        const std::string file = r.path == "/" ? "/index.html" : r.path;
        EXPECT_EQ(got["body_hex"], hex_of(read_file(std::filesystem::path(KITTORA_DIST_DIR) / file.substr(1))));
      }
    }
    // Another host of our scheme is not the program's: the filter leaves it alone.
    Result<Json> other = app.driver.call(
        {{"op", "request"}, {"view", (*view)["id"]}, {"uri", "kittora://elsewhere/index.html"}, {"context", "script"}});
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value()["intercepted"], false);
  }
}

// ---- The bridge -------------------------------------------------------------------------

TEST(WindowsEdge, ThePagesBridgeIsAnsweredThroughWebMessages) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  StandInPage dashboard(app.driver, kDashboard);

  const Json settings = dashboard.call("get_settings");
  ASSERT_TRUE(settings.contains("ok")) << settings.dump();
  EXPECT_TRUE(settings["ok"].contains("petVisible"));
  EXPECT_EQ(pet.call("get_platform")["ok"], "windows");
  // Rejected with a message the page can show.
  const Json missing = pet.call("resize_pet_window", {{"width", 400}});
  ASSERT_TRUE(missing.contains("err")) << missing.dump();
  EXPECT_FALSE(missing["err"].get<std::string>().empty());
  const Json unknown = dashboard.call("no_such_command");
  ASSERT_TRUE(unknown.contains("err")) << unknown.dump();
  EXPECT_FALSE(unknown["err"].get<std::string>().empty());
  // Events reach the page they are for, as batches the bridge script unpacks.
  EXPECT_EQ(dashboard.call("trigger_pet_interact", {{"action", "wave"}})["ok"], nullptr);
  EXPECT_EQ(pet.wait_event("pet-interact"), Json("wave"));
  EXPECT_EQ(dashboard.call("window_close")["ok"], nullptr);
  EXPECT_EQ(pet.wait_event("dashboard-visibility"), Json(false));
  EXPECT_EQ(app.state()["violations"], Json::array());
}

TEST(WindowsEdge, ABridgeRequestFromAPageOutsideOurOriginIsNotAnswered) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  ASSERT_EQ(pet.call("get_platform")["ok"], "windows");
  // The answer to a page of ours is posted before the message call returns.
  const auto posted = [&] { return app.driver.call({{"op", "posted"}, {"view", kPet}}).value()["next"].get<size_t>(); };
  size_t before = posted();
  ASSERT_TRUE(pet.post({{"id", 1001}, {"cmd", "get_platform"}, {"args", Json::object()}}));
  EXPECT_EQ(posted(), before + 1);

  // about:blank is allowed in the view, but it is not our page.
  Result<Json> blank = app.driver.call({{"op", "navigate"}, {"view", kPet}, {"uri", "about:blank"}});
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank.value()["cancelled"], false);
  before = posted();
  ASSERT_TRUE(pet.post({{"id", 1002}, {"cmd", "get_platform"}, {"args", Json::object()}}));
  EXPECT_EQ(posted(), before);
}

// ---- What the runtime raises ---------------------------------------------------------

// The calls log from `after` on.
std::vector<Json> calls_since(const Json& state, int64_t after) {
  std::vector<Json> found;
  for (const Json& entry : state["calls"]) {
    if (entry["seq"].get<int64_t>() > after) found.push_back(entry);
  }
  return found;
}

int64_t last_seq(const Json& state) {
  return state["calls"].empty() ? 0 : state["calls"].back()["seq"].get<int64_t>();
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WindowsEdge, ANavigationAwayIsCancelledAndOnlyAUsersLinkOpensOutside) {
  testing::TempDir dir;
  OutsideOpener opener(dir.path() / "opened.txt");
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  struct Case {
    const char* uri;
    bool user;
    bool cancelled;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/kittora-edge-test/by-script", false, true, false},
      {"mailto:nimbi@example.com", false, true, false},
      {"https://example.com/kittora-edge-test/clicked", true, true, true},
      {"kittora://app/index.html?view=pet", false, false, false},  // our own page stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Result<Json> navigated = app.driver.call({{"op", "navigate"}, {"view", kPet}, {"uri", c.uri}, {"user", c.user}});
    ASSERT_TRUE(navigated.ok()) << navigated.error();
    EXPECT_EQ(navigated.value()["cancelled"], c.cancelled);
  }
  // Opened in the order asked; only the click's address by the time it is there.
  EXPECT_TRUE(eventually([&] { return contains(opener.opened(), cases[2].uri); }));
  EXPECT_FALSE(contains(opener.opened(), cases[0].uri));
  EXPECT_FALSE(contains(opener.opened(), cases[1].uri));
}

TEST(WindowsEdge, ANewWindowIsNeverOpenedAndAUsersLinkOpensOutside) {
  testing::TempDir dir;
  OutsideOpener opener(dir.path() / "opened.txt");
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  struct Case {
    const char* uri;
    bool user;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/kittora-edge-test/popup", false, false},
      {"kittora://app/index.html?view=dashboard", true, false},  // not even our own page in a window
      {"https://example.com/kittora-edge-test/new-tab", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Result<Json> asked = app.driver.call({{"op", "new_window"}, {"view", kDashboard}, {"uri", c.uri}, {"user", c.user}});
    ASSERT_TRUE(asked.ok()) << asked.error();
    EXPECT_EQ(asked.value()["handled"], true);
    EXPECT_EQ(asked.value()["new_window"], false);
  }
  EXPECT_TRUE(eventually([&] { return contains(opener.opened(), cases[2].uri); }));
  EXPECT_FALSE(contains(opener.opened(), cases[0].uri));
  EXPECT_FALSE(contains(opener.opened(), cases[1].uri));
}

TEST(WindowsEdge, APageWhoseRenderProcessEndedIsLoadedAgain) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  const Json before = app.state();
  const int pet = open_view(before, kPet).value()["id"];
  const int dashboard = open_view(before, kDashboard).value()["id"];
  const int64_t mark = last_seq(before);
  Result<Json> failed =
      app.driver.call({{"op", "process_failed"}, {"view", kPet}, {"kind", "render_process_exited"}});
  ASSERT_TRUE(failed.ok()) << failed.error();
  ASSERT_EQ(failed.value()["views"], Json::array({pet}));

  // The same view reloads its page: a new document of our origin that speaks again.
  ASSERT_TRUE(eventually([&] {
    const std::optional<Json> view = view_state(app.state(), pet);
    return view && !view->value("navigations", Json::array()).empty() &&
           view->at("navigations").back().value("kind", "") == "Reload" &&
           view->at("navigations").back().value("state", "") == "committed";
  }));
  const Json after = app.state();
  EXPECT_EQ(view_state(after, pet).value()["source"], "kittora://app/index.html?view=pet");
  EXPECT_EQ(calls_since(after, mark).size() > 0, true);
  for (const Json& call : calls_since(after, mark)) {
    EXPECT_FALSE(call["call"] == "Reload" && call.value("view", 0) == dashboard) << "the other page is left alone";
  }
  StandInPage page(app.driver, kPet);
  EXPECT_EQ(page.call("get_platform")["ok"], "windows");
}

// What the engine does not handle yet leaves it running: it still quits in order.
TEST(WindowsEdge, AFailedEnvironmentOrBrowserLeavesAProgramThatQuitsInOrder) {
  struct Case {
    const char* name;
    Json faults;
    bool browser_exits;
  };
  const Case cases[] = {
      {"environment E_FAIL", Json::parse(R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x80004005"}])"),
       false},
      {"environment ERROR_INVALID_STATE",
       Json::parse(R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x8007139F"}])"), false},
      {"browser process exited", Json::array(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeApp app(c.faults);
    if (c.browser_exits) {
      ASSERT_TRUE(app.start_pages());
      Result<Json> failed = app.driver.call({{"op", "process_failed"}, {"kind", "browser_process_exited"}});
      ASSERT_TRUE(failed.ok()) << failed.error();
      EXPECT_EQ(failed.value()["views"].size(), 2u);
    } else {
      ASSERT_TRUE(eventually([&] {
        const Json state = app.state();
        return !state["environments"].empty() && state["environments"][0].value("result", "") != "" &&
               state["environments"][0]["result"] != "0x00000000";
      }));
    }
    Process quit(beside_tests(KITTORA_EDGE_APP_BIN), {L"--quit-running"}, {});
    EXPECT_EQ(quit.wait(60000), std::optional<DWORD>(0));
    EXPECT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
  }
}

// ---- Calls on window events -----------------------------------------------------------------

TEST(WindowsEdge, TheViewIsHiddenAndShownWithItsWindow) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  StandInPage dashboard(app.driver, kDashboard);
  const int view = open_view(app.state(), kDashboard).value()["id"];
  // The last put_IsVisible for the control centre's view after `mark`.
  const auto visibility_after = [&](int64_t mark) -> std::optional<Json> {
    std::optional<Json> last;
    for (const Json& call : calls_since(app.state(), mark)) {
      if (call["call"] == "put_IsVisible" && call["view"] == view) last = call;
    }
    return last;
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    bool visible;
    bool parent_visible;
    bool parent_minimized;
  };
  const Step steps[] = {
      {"minimised", [&] { dashboard.call("window_minimize"); }, false, true, true},
      {"shown again", [&] { pet.call("open_dashboard"); }, true, true, false},
      {"closed (hidden)", [&] { dashboard.call("window_close"); }, false, false, false},
      {"shown from hidden", [&] { pet.call("open_dashboard"); }, true, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int64_t mark = last_seq(app.state());
    step.act();
    std::optional<Json> last;
    ASSERT_TRUE(eventually([&] {
      last = visibility_after(mark);
      return last && (*last)["value"] == step.visible;
    })) << (last ? last->dump() : "no put_IsVisible");
    EXPECT_EQ((*last)["parent"]["visible"], step.parent_visible);
    EXPECT_EQ((*last)["parent"]["minimized"], step.parent_minimized);
  }
}

TEST(WindowsEdge, ViewsAreClosedBeforeTheirWindowsGoAtTheOrderlyExit) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  Process quit(beside_tests(KITTORA_EDGE_APP_BIN), {L"--quit-running"}, {});
  EXPECT_EQ(quit.wait(60000), std::optional<DWORD>(0));
  ASSERT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
  std::set<std::string> closed;
  for (const Json& call : app.logged_calls()) {
    if (call["call"] != "Closed") continue;
    EXPECT_EQ(call["why"], "Close") << call.dump();
    EXPECT_EQ(call["parent_alive"], true) << call.dump();
    closed.insert(std::to_string(call["view"].get<int>()));
  }
  EXPECT_EQ(closed.size(), 2u);
}

TEST(WindowsEdge, TheHiddenControlCentreLetsItsViewGoAfterAMinuteAndGetsANewOneWhenShown) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  StandInPage dashboard(app.driver, kDashboard);
  const int first = open_view(app.state(), kDashboard).value()["id"];
  ASSERT_EQ(dashboard.call("window_close")["ok"], nullptr);
  // A minute hidden, the page is asked whether it may go; it agrees.
  ASSERT_TRUE(dashboard.wait_event("dashboard-release", 150s));
  // As the page answers with nothing due and nothing it must keep.
  const Json released = dashboard.call("dashboard_release", {{"wakeAt", nullptr}, {"keep", false}});
  EXPECT_EQ(released.value("ok", Json::object()).value("released", false), true) << released.dump();
  ASSERT_TRUE(eventually([&] { return view_state(app.state(), first).value()["closed"] == true; }));
  const Json closing = view_state(app.state(), first).value()["closing"];
  EXPECT_EQ(closing["why"], "Close");
  EXPECT_EQ(closing["parent_alive"], true);

  // Shown again: a new view in the same window, its page told to take back what it stored.
  ASSERT_EQ(pet.call("open_dashboard")["ok"], nullptr);
  std::optional<Json> second;
  ASSERT_TRUE(eventually([&] {
    second = open_view(app.state(), kDashboard);
    return second && (*second)["id"] != first && committed_our_page(*second);
  }));
  EXPECT_NE((*second)["source"].get<std::string>().find("resume=1"), std::string::npos) << (*second)["source"];
  EXPECT_EQ((*second)["before_first_navigation"]["settings"]["AreDevToolsEnabled"], false);
  StandInPage again(app.driver, kDashboard);
  EXPECT_TRUE(again.call("get_settings").contains("ok"));
}

}  // namespace
}  // namespace kittora
