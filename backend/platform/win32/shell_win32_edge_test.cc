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
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "clipboard_watch/monitor.h"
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

  // One environment for both windows, on a folder in the local profile (never the roaming one).
  ASSERT_EQ(state["environments"].size(), 1u) << state["environments"].dump();
  const Json& environment = state["environments"][0];
  EXPECT_EQ(environment["result"], "0x00000000");
  EXPECT_EQ(std::filesystem::path(win32::to_wide(environment["user_data_folder"].get<std::string>())),
            std::filesystem::path(_wgetenv(L"LOCALAPPDATA")) / kAppId / "webview");
  const Json& options = environment["options"];
  EXPECT_EQ(options["target_compatible_browser_version"], win32::to_utf8(KITTORA_WEBVIEW2_TARGET_VERSION));
  ASSERT_EQ(options["custom_schemes"].size(), 1u);
  const Json& scheme = options["custom_schemes"][0];
  EXPECT_EQ(scheme["name"], "kittora");
  EXPECT_EQ(scheme["treat_as_secure"], true);  // a secure context, as https would be
  EXPECT_EQ(scheme["has_authority_component"], true);  // kittora://app is an origin of its own
  // Module scripts and fetch carry an Origin header: ours must be allowed.
  EXPECT_EQ(scheme["allowed_origins"], Json::array({"kittora://app"}));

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
    // Not a browser: no reload/print/back keys, pinch zoom, swipe back, autofill or saved passwords.
    for (const char* off : {"AreBrowserAcceleratorKeysEnabled", "IsPinchZoomEnabled", "IsSwipeNavigationEnabled",
                            "IsGeneralAutofillEnabled", "IsPasswordAutosaveEnabled"}) {
      EXPECT_EQ(settings[off], false) << off;
    }
    EXPECT_EQ(setup["background"]["a"], c.background_alpha);
    // The background is the view's from its creation on, so it never paints white first.
    EXPECT_EQ((*view)["created_with"]["call"], "CreateCoreWebView2ControllerWithOptions");
    EXPECT_EQ((*view)["created_with"]["background"]["a"], c.background_alpha);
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

HWND find_window(const char* window_class) { return FindWindowW(win32::to_wide(window_class).c_str(), nullptr); }

// The environment records whose creation has completed, in order.
std::vector<std::string> environment_results(const Json& state) {
  std::vector<std::string> results;
  for (const Json& environment : state["environments"]) {
    if (environment.contains("result")) results.push_back(environment["result"]);
  }
  return results;
}

TEST(WindowsEdge, AStartThatFailsInAWayThatCanPassIsTriedAgainWithThePetHiddenMeanwhile) {
  struct Case {
    const char* name;
    const char* faults;
    size_t environments;  // creations in all, the last one succeeding
  };
  const Case cases[] = {
      {"E_FAIL twice", R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x80004005","times":2}])", 3},
      // A browser process of an earlier run still holds the folder.
      {"ERROR_INVALID_STATE twice",
       R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x8007139F","times":2}])", 3},
      {"ERROR_INVALID_STATE returned",
       R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x8007139F","via":"return"}])", 2},
      {"the pet's controller E_FAIL twice", R"([{"call":"CreateCoreWebView2Controller","hr":"0x80004005","times":2}])",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeApp app(Json::parse(c.faults));
    // While the first attempt has failed, the pet is not an invisible box on top.
    ASSERT_TRUE(eventually([&] {
      const Json state = app.state();
      const auto results = environment_results(state);
      return (!results.empty() && results[0] != "0x00000000") ||
             calls_named(state, "CreateCoreWebView2Controller").size() +
                     calls_named(state, "CreateCoreWebView2ControllerWithOptions").size() >
                 0;
    }));
    if (c.environments > 1) {
      ASSERT_NE(find_window(kPet), nullptr);
      EXPECT_FALSE(IsWindowVisible(find_window(kPet)));
    }
    ASSERT_TRUE(app.start_pages());
    const Json state = app.state();
    const auto results = environment_results(state);
    EXPECT_EQ(results.size(), c.environments) << state["environments"].dump();
    EXPECT_EQ(results.back(), "0x00000000");
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(find_window(kPet)) != FALSE; }));
    EXPECT_EQ(app.notice(), "");
    StandInPage pet(app.driver, kPet);
    EXPECT_EQ(pet.call("get_platform")["ok"], "windows");
  }
}

TEST(WindowsEdge, AStartThatCannotSucceedTellsTheUserInChineseAndLeavesInOrder) {
  struct Case {
    const char* name;
    const char* faults;
    size_t attempts;
    const char* hresult;
  };
  const Case cases[] = {
      {"access denied: not tried again",
       R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x80070005"}])", 1, "0x80070005"},
      {"E_FAIL every time: given up after five",
       R"([{"call":"CreateCoreWebView2EnvironmentWithOptions","hr":"0x80004005","times":100}])", 5, "0x80004005"},
      {"no view can be made (E_INVALIDARG)",
       R"([{"call":"CreateCoreWebView2Controller","hr":"0x80070057","times":100}])", 1, "0x80070057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeApp app(Json::parse(c.faults));
    ASSERT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
    const std::string notice = app.notice();
    EXPECT_NE(notice.find("WebView2 启动失败"), std::string::npos) << notice;
    EXPECT_NE(notice.find("请重新启动电脑"), std::string::npos) << notice;
    EXPECT_NE(notice.find(c.hresult), std::string::npos) << notice;
    size_t attempts = 0;
    for (const Json& call : app.logged_calls()) {
      const bool environment = call["call"] == "CreateCoreWebView2EnvironmentWithOptions";
      const bool controller = call["call"] == "CreateCoreWebView2Controller" ||
                              call["call"] == "CreateCoreWebView2ControllerWithOptions";
      if (std::string(c.faults).find("Environment") != std::string::npos ? environment : controller) ++attempts;
    }
    // Controllers: the first failure of either page gives up (it cannot pass).
    if (std::string(c.faults).find("Environment") != std::string::npos) {
      EXPECT_EQ(attempts, c.attempts);
    } else {
      EXPECT_GE(attempts, c.attempts);
      EXPECT_LE(attempts, 2u);
    }
  }
}

TEST(WindowsEdge, AfterTheBrowserProcessEndsBothPagesComeBackInANewEnvironment) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  const Json before = app.state();
  const int old_pet = open_view(before, kPet).value()["id"];
  const int old_dashboard = open_view(before, kDashboard).value()["id"];
  Result<Json> failed = app.driver.call({{"op", "process_failed"}, {"kind", "browser_process_exited"}});
  ASSERT_TRUE(failed.ok()) << failed.error();
  ASSERT_EQ(failed.value()["views"].size(), 2u);

  for (const auto& [window_class, old] : {std::pair{kPet, old_pet}, std::pair{kDashboard, old_dashboard}}) {
    SCOPED_TRACE(window_class);
    std::optional<Json> view;
    ASSERT_TRUE(eventually([&] {
      view = open_view(app.state(), window_class);
      return view && (*view)["id"] != old && committed_our_page(*view);
    }));
    StandInPage page(app.driver, (*view)["id"]);
    EXPECT_EQ(page.call("get_platform")["ok"], "windows");
  }
  const Json after = app.state();
  const auto results = environment_results(after);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], "0x00000000");
  // Nothing went to the views that died with the browser.
  for (const Json& call : after["calls"]) {
    const std::string name = call["call"];
    EXPECT_EQ(name.find("after Close"), std::string::npos) << call.dump();
  }
  EXPECT_EQ(app.notice(), "");
}

TEST(WindowsEdge, AtExitTheProgramWaitsForItsBrowserProcessToEnd) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  Process quit(beside_tests(KITTORA_EDGE_APP_BIN), {L"--quit-running"}, {});
  EXPECT_EQ(quit.wait(60000), std::optional<DWORD>(0));
  ASSERT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
  // The calls log outlives the process: the end was heard before it left.
  std::optional<Json> exited;
  int closed = 0;
  for (const Json& call : app.logged_calls()) {
    if (call["call"] == "Closed") ++closed;
    if (call["call"] == "BrowserProcessExited") {
      EXPECT_EQ(closed, 2) << "after both views closed";
      exited = call;
    }
  }
  ASSERT_TRUE(exited);
  EXPECT_EQ((*exited)["kind"], "normal");
  EXPECT_EQ((*exited)["handlers"], 1);
}

TEST(WindowsEdge, AnUnresponsivePageIsGivenTimeAndNotTakenForCrashed) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  const int64_t mark = last_seq(app.state());
  for (int report = 0; report < 3; ++report) {  // the runtime repeats it while the page is stuck
    Result<Json> failed =
        app.driver.call({{"op", "process_failed"}, {"view", kPet}, {"kind", "render_process_unresponsive"}});
    ASSERT_TRUE(failed.ok()) << failed.error();
  }
  // The page still answers in the same document; nothing reloaded it.
  StandInPage pet(app.driver, kPet);
  EXPECT_EQ(pet.call("get_platform")["ok"], "windows");
  for (const Json& call : calls_since(app.state(), mark)) EXPECT_NE(call["call"], "Reload") << call.dump();
}

TEST(WindowsEdge, ARuntimeTooOldForOurSchemeGetsTheMissingRuntimeNotice) {
  struct Case {
    const wchar_t* version;
    bool starts;
  };
  for (const Case& c : {Case{L"100.0.1185.44", false}, Case{L"109.0.1518.78", false}, Case{L"", false},
                        Case{L"110.0.1587.40", true}}) {
    SCOPED_TRACE(win32::to_utf8(c.version));
    testing::TempDir dir;
    const auto notice = dir.path() / "notice.txt";
    Process app(beside_tests(KITTORA_EDGE_APP_BIN), {},
                {{webview2_stand_in::kVersionVariable, c.version}, {L"KITTORA_TEST_NOTICE_FILE", notice.wstring()}});
    ASSERT_TRUE(app.started());
    if (c.starts) {
      EXPECT_TRUE(eventually([&] { return find_window(kDashboard) != nullptr; }));
      Process quit(beside_tests(KITTORA_EDGE_APP_BIN), {L"--quit-running"}, {});
      EXPECT_EQ(quit.wait(60000), std::optional<DWORD>(0));
      EXPECT_EQ(app.wait(60000), std::optional<DWORD>(0));
      EXPECT_EQ(read_file(notice), "");
      continue;
    }
    EXPECT_EQ(app.wait(60000), std::optional<DWORD>(0));
    EXPECT_NE(read_file(notice).find("需要 Microsoft Edge WebView2 运行时"), std::string::npos) << read_file(notice);
    EXPECT_EQ(find_window(kPet), nullptr);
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

TEST(WindowsEdge, TheControlCentresPageTakesTheFocusWhenItsWindowIsShownOrActivated) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  StandInPage dashboard(app.driver, kDashboard);
  const int view = open_view(app.state(), kDashboard).value()["id"];
  struct Step {
    const char* name;
    std::function<void()> hide;
    std::function<void()> show;
  };
  const Step steps[] = {
      {"closed, opened from the pet", [&] { dashboard.call("window_close"); }, [&] { pet.call("open_dashboard"); }},
      {"minimised, a second start",
       [&] { dashboard.call("window_minimize"); },
       [&] {
         Process second(beside_tests(KITTORA_EDGE_APP_BIN), {}, {});
         EXPECT_EQ(second.wait(60000), std::optional<DWORD>(0));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.hide();
    const int64_t mark = last_seq(app.state());
    step.show();
    std::optional<Json> focus;
    ASSERT_TRUE(eventually([&] {
      for (const Json& call : calls_since(app.state(), mark)) {
        if (call["call"] == "MoveFocus" && call["view"] == view) focus = call;
      }
      return focus.has_value();
    }));
    EXPECT_EQ((*focus)["reason"], "programmatic");
    EXPECT_EQ((*focus)["parent"]["visible"], true);
    EXPECT_EQ((*focus)["parent"]["minimized"], false);
  }
}

TEST(WindowsEdge, EachViewIsToldWhenItsWindowMoved) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage pet(app.driver, kPet);
  ASSERT_EQ(pet.call("open_dashboard")["ok"], nullptr);
  struct Case {
    const char* window_class;
    int x, y;
  };
  for (const Case& c : {Case{kDashboard, 40, 30}, Case{kPet, 300, 200}, Case{kDashboard, 120, 90}}) {
    SCOPED_TRACE(std::string(c.window_class) + " to " + std::to_string(c.x) + "," + std::to_string(c.y));
    const int view = open_view(app.state(), c.window_class).value()["id"];
    const int64_t mark = last_seq(app.state());
    ASSERT_TRUE(SetWindowPos(find_window(c.window_class), nullptr, c.x, c.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    std::optional<Json> told;
    ASSERT_TRUE(eventually([&] {
      for (const Json& call : calls_since(app.state(), mark)) {
        if (call["call"] == "NotifyParentWindowPositionChanged" && call["view"] == view &&
            call["parent_rect"][0] == c.x && call["parent_rect"][1] == c.y) {
          told = call;
        }
      }
      return told.has_value();
    }));
  }
}

TEST(WindowsEdge, ThePetIsLayeredFromItsCreationAndClickThroughTogglesOnlyTransparent) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage dashboard(app.driver, kDashboard);
  const HWND pet = find_window(kPet);
  ASSERT_NE(pet, nullptr);
  const auto styles = [&] { return GetWindowLongPtrW(pet, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT); };
  const auto set_click_through = [&](bool on) {
    Json settings = dashboard.call("get_settings")["ok"];
    settings["petClickThrough"] = on;
    return dashboard.call("update_settings", {{"settings", settings}}).contains("ok");
  };
  EXPECT_EQ(styles(), WS_EX_LAYERED);  // before any click-through: layered, opaque, taking the pointer
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(pet, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  struct Step {
    bool on;
    LONG_PTR expected;
  };
  for (const Step& step : {Step{true, WS_EX_LAYERED | WS_EX_TRANSPARENT}, Step{false, WS_EX_LAYERED},
                           Step{true, WS_EX_LAYERED | WS_EX_TRANSPARENT}}) {
    SCOPED_TRACE(step.on);
    ASSERT_TRUE(set_click_through(step.on));
    EXPECT_TRUE(eventually([&] { return styles() == step.expected; })) << styles();
  }
}

// The clipboard's history as the control centre reads it.
std::string clipboard_history(StandInPage& dashboard) { return dashboard.call("get_clipboard_state").dump(); }

bool copy_text(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text.c_str(), bytes);
  GlobalUnlock(block);
  const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  CloseClipboard();
  return set;
}

TEST(WindowsEdge, ACopyMadeByOurPagesIsNotRecordedAsAnotherProgramsCopy) {
  EdgeApp app;
  ASSERT_TRUE(app.start_pages());
  StandInPage dashboard(app.driver, kDashboard);
  const std::string tag = std::to_string(GetTickCount64());
  const auto recorded = [&](const std::string& text) { return clipboard_history(dashboard).find(text) != std::string::npos; };
  // The monitor runs: another program's copy is recorded.
  const std::string before = "kittora-other-copy-before-" + tag;
  ASSERT_TRUE(copy_text(win32::to_wide(before)));
  ASSERT_TRUE(eventually([&] { return recorded(before); }));
  for (const char* window_class : {kPet, kDashboard}) {
    SCOPED_TRACE(window_class);
    const std::string ours = std::string("kittora-page-copy-") + window_class + "-" + tag;
    Result<Json> written = app.driver.call({{"op", "clipboard_write"}, {"view", window_class}, {"text", ours}});
    ASSERT_TRUE(written.ok()) << written.error();
    ASSERT_EQ(written.value()["written"], true);
    // Several of the monitor's polls go by while the page's copy is on the clipboard.
    EXPECT_FALSE(eventually([&] { return recorded(ours); }, 6 * kClipboardPollPeriod));
  }
  const std::string after = "kittora-other-copy-after-" + tag;
  ASSERT_TRUE(copy_text(win32::to_wide(after)));
  EXPECT_TRUE(eventually([&] { return recorded(after); }));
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
