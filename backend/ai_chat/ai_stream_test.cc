// The AI chat transport against the loopback chat-completions server (the
// Node server the browser tests use, started here as a child process).
#include "ai_chat/ai_stream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

extern char** environ;

namespace kittora {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 60s;  // generous: the machine may be loaded

class LoopbackServer {
 public:
  LoopbackServer() {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string node = "node";
    std::string script =
        std::string(KITTORA_SOURCE_DIR) + "/frontend/src/companion/messenger/testing/serve.mjs";
    char* argv[] = {node.data(), script.data(), nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "node", &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* from = fdopen(out[0], "r");
    char line[256] = {};
    if (from && fgets(line, sizeof line, from)) origin_ = std::string(line, strcspn(line, "\n"));
    if (from) fclose(from);
  }
  ~LoopbackServer() {
    close(stdin_);  // the server's orderly stop
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  const std::string& origin() const { return origin_; }
  std::string completions() const { return origin_ + "/ai/v1/chat/completions"; }

  // The server's record of the chat requests it saw.
  Json log() const {
    std::string body;
    CURL* h = curl_easy_init();
    const std::string url = origin_ + "/ai/_log";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(h);
    curl_easy_cleanup(h);
    return Json::parse(body, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string origin_;
};

// Events of one emitter, in arrival order, with waits on conditions.
class Recorder {
 public:
  AiStreamEmit emitter() {
    return [this](std::string_view event, std::string payload) {
      std::lock_guard<std::mutex> guard(mu_);
      events_.push_back({std::string(event), Json::parse(payload)});
      cv_.notify_all();
    };
  }
  // The end event of `id`; fails the test if it does not come.
  Json wait_end(const std::string& id) {
    std::unique_lock<std::mutex> lock(mu_);
    Json found;
    const bool ok = cv_.wait_for(lock, kPatience, [&] {
      for (const auto& [name, payload] : events_) {
        if (name == "ai-stream-end" && payload["requestId"] == id) {
          found = payload;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "no ai-stream-end for " << id;
    return found;
  }
  void wait_first_chunk(const std::string& id) {
    std::unique_lock<std::mutex> lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, kPatience, [&] { return !chunks_locked(id).empty(); }));
  }
  std::vector<std::string> chunks(const std::string& id) {
    std::lock_guard<std::mutex> guard(mu_);
    return chunks_locked(id);
  }
  std::string text(const std::string& id) {
    std::string all;
    for (const auto& c : chunks(id)) all += c;
    return all;
  }
  // Names of the events of `id`, in order.
  std::vector<std::string> names(const std::string& id) {
    std::lock_guard<std::mutex> guard(mu_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      if (payload["requestId"] == id) out.push_back(name);
    }
    return out;
  }

 private:
  std::vector<std::string> chunks_locked(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      if (name == "ai-stream-chunk" && payload["requestId"] == id) out.push_back(payload["text"]);
    }
    return out;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

std::string body_for(const std::string& model) {
  return Json{{"model", model}, {"stream", true}, {"messages", Json::array()}}.dump();
}

class AiStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new LoopbackServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(server_->origin().empty()) << "loopback server did not start"; }

  // Runs one request to completion; returns its end event.
  Json run(AiStreams& streams, const std::string& id, const std::string& model) {
    Status started = streams.start("dashboard", id, server_->completions(), body_for(model),
                                   recorder_.emitter());
    EXPECT_TRUE(started.ok()) << started.error();
    return recorder_.wait_end(id);
  }

  static LoopbackServer* server_;
  Recorder recorder_;
};
LoopbackServer* AiStreamTest::server_ = nullptr;

TEST(Utf8Prefix, StopsBeforeAnIncompleteCharacter) {
  struct Case {
    std::string bytes;
    size_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xE4", 1},
      {"a\xE4\xBD", 1},
      {"a\xE4\xBD\xA0", 4},
      {"\xF0\x9F\x98", 0},
      {"\xF0\x9F\x98\x80", 4},
      {"x\xC3", 1},
      {"x\xC3\xA9", 3},
      {"\x80\x80", 2},  // stray continuation bytes are passed on, not held back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(complete_utf8_prefix(c.bytes), c.expected) << Json(c.bytes.size());
  }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  EXPECT_TRUE(same_origin("https://api.example.com/v1/chat/completions", "https://API.example.com/v1"));
  EXPECT_TRUE(same_origin("https://a.example:443/x", "https://a.example/y"));
  EXPECT_TRUE(same_origin("http://127.0.0.1:11434/v1/chat/completions", "http://127.0.0.1:11434/v1"));
  EXPECT_FALSE(same_origin("http://api.example.com/v1", "https://api.example.com/v1"));
  EXPECT_FALSE(same_origin("https://evil.example/v1", "https://api.example.com/v1"));
  EXPECT_FALSE(same_origin("http://127.0.0.1:8080/v1", "http://127.0.0.1:11434/v1"));
  EXPECT_FALSE(same_origin("ftp://a.example/x", "ftp://a.example/x"));
  EXPECT_FALSE(same_origin("", ""));
}

TEST_F(AiStreamTest, StreamsTheBodyInWholeCharacters) {
  AiStreams streams(nullptr);
  Json end = run(streams, "r1", "stream");
  EXPECT_EQ(end["status"], 200);
  EXPECT_EQ(end["contentType"], "text/event-stream; charset=utf-8");
  EXPECT_TRUE(end["error"].is_null());

  const auto chunks = recorder_.chunks("r1");
  EXPECT_GT(chunks.size(), 3u) << "the server writes with pauses: the body must arrive in pieces";
  for (const auto& c : chunks) EXPECT_EQ(complete_utf8_prefix(c), c.size()) << c;
  const std::string text = recorder_.text("r1");
  EXPECT_NE(text.find(R"("content":"你好")"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  const std::string last = R"("content":"！"}}]})";
  EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the last line has no line break";
  const auto names = recorder_.names("r1");
  EXPECT_EQ(names.back(), "ai-stream-end");
  EXPECT_EQ(std::count(names.begin(), names.end(), "ai-stream-end"), 1);
}

TEST_F(AiStreamTest, ErrorStatusesAndRedirectsArePassedOnAsTheyCome) {
  AiStreams streams(nullptr);
  struct Case {
    const char* model;
    int status;
    const char* body_part;
  } cases[] = {
      {"error-json", 401, R"("message":"invalid api key")"},
      {"error-html", 502, "<h1>502 Bad Gateway</h1>"},
      {"redirect", 307, "moved"},  // a POST is never re-sent elsewhere
      {"json", 200, "完整的一次性回答"},
  };
  for (const auto& c : cases) {
    Json end = run(streams, c.model, c.model);
    EXPECT_EQ(end["status"], c.status) << c.model;
    EXPECT_TRUE(end["error"].is_null()) << c.model;
    EXPECT_NE(recorder_.text(c.model).find(c.body_part), std::string::npos) << c.model;
  }
}

TEST_F(AiStreamTest, AddsTheStoredKeyAndNoOrigin) {
  std::string asked_for;
  AiStreams with_key([&](const std::string& url) {
    asked_for = url;
    return std::string("sk-test");
  });
  run(with_key, "k1", "echo");
  EXPECT_EQ(asked_for, server_->completions());
  EXPECT_NE(recorder_.text("k1").find(R"(\"authorization\":\"Bearer sk-test\",\"origin\":null)"),
            std::string::npos)
      << recorder_.text("k1");

  AiStreams without_key([](const std::string&) { return std::string(); });
  run(without_key, "k2", "echo");
  EXPECT_NE(recorder_.text("k2").find(R"(\"authorization\":null)"), std::string::npos)
      << recorder_.text("k2");
}

TEST_F(AiStreamTest, AbortStopsTheRequestAndTheServerSeesIt) {
  AiStreams streams(nullptr);
  ASSERT_TRUE(streams.start("dashboard", "slow1", server_->completions(), body_for("slow"),
                            recorder_.emitter())
                  .ok());
  recorder_.wait_first_chunk("slow1");
  streams.abort("pet", "slow1");  // another page's abort does not touch it
  streams.abort("dashboard", "slow1");
  Json end = recorder_.wait_end("slow1");
  EXPECT_EQ(end["error"], "请求已取消");
  const auto names = recorder_.names("slow1");
  EXPECT_EQ(names.back(), "ai-stream-end");
  EXPECT_LT(recorder_.chunks("slow1").size(), 600u);

  // The server notices the client going away.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool aborted = false;
  while (!aborted && std::chrono::steady_clock::now() < deadline) {
    for (const auto& r : server_->log()) {
      if (r["model"] == "slow" && r["aborted"] == true) aborted = true;
    }
  }
  EXPECT_TRUE(aborted);
}

TEST_F(AiStreamTest, ConcurrencyOneStreamPerPageWhileWorkersRun) {
  AiStreams streams(nullptr);
  auto start = [&](const std::string& page, const std::string& id) {
    return streams.start(page, id, server_->completions(), body_for("slow"), recorder_.emitter());
  };
  ASSERT_TRUE(start("dashboard", "a").ok());
  EXPECT_TRUE(start("pet", "c").ok()) << "another page has its own slot";
  // A page asking while its last answer still runs has lost that one (a
  // reloaded page that kept its name): the new question replaces it.
  Status second = start("dashboard", "b");
  EXPECT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(recorder_.wait_end("a")["error"], "请求已取消");
  recorder_.wait_first_chunk("b");
  // Once aborted, the page may start the next one at once.
  streams.abort("dashboard", "b");
  EXPECT_TRUE(start("dashboard", "d").ok());
  streams.abort("pet", "c");
  streams.abort("dashboard", "d");
  for (const char* id : {"b", "c", "d"}) EXPECT_EQ(recorder_.wait_end(id)["error"], "请求已取消");
}

// A page loaded again ends what its previous load left running; other pages
// keep theirs.
TEST_F(AiStreamTest, APageLoadedAgainEndsItsPreviousStreams) {
  AiStreams streams(nullptr);
  for (const auto& [page, id] : {std::pair{"dashboard", "old"}, std::pair{"pet", "other"}}) {
    ASSERT_TRUE(streams.start(page, id, server_->completions(), body_for("slow"), recorder_.emitter()).ok());
    recorder_.wait_first_chunk(id);
  }
  streams.end_streams_of("dashboard");
  EXPECT_EQ(recorder_.wait_end("old")["error"], "请求已取消");
  // The pet's stream goes on delivering after the dashboard's ended.
  const size_t seen = recorder_.chunks("other").size();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (recorder_.chunks("other").size() == seen && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(recorder_.chunks("other").size(), seen);
  EXPECT_EQ(recorder_.names("other").back(), "ai-stream-chunk");
  streams.abort("pet", "other");
  EXPECT_EQ(recorder_.wait_end("other")["error"], "请求已取消");
}

TEST_F(AiStreamTest, APageMayAskAgainAsSoonAsItSeesTheEnd) {
  AiStreams streams(nullptr);
  // The worker lingers after handing over the end, as it may on a loaded machine.
  AiStreamEmit lingering = [inner = recorder_.emitter()](std::string_view event, std::string payload) {
    inner(event, std::move(payload));
    if (event == "ai-stream-end") std::this_thread::sleep_for(300ms);
  };
  ASSERT_TRUE(streams.start("dashboard", "q1", server_->completions(), body_for("json"), lingering).ok());
  EXPECT_EQ(recorder_.wait_end("q1")["status"], 200);
  Status next = streams.start("dashboard", "q2", server_->completions(), body_for("json"),
                              recorder_.emitter());
  EXPECT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(recorder_.wait_end("q2")["status"], 200);
}

TEST_F(AiStreamTest, LimitsEndTheRequestWithAChineseMessage) {
  AiStreamLimits small;
  small.max_response_bytes = 64 * 1024;
  small.idle_timeout_s = 1;
  AiStreams streams(nullptr, small);

  Json big = run(streams, "big", "big");
  EXPECT_EQ(big["error"], "回答内容过大，已停止接收");
  EXPECT_LE(recorder_.text("big").size(), small.max_response_bytes);

  // A gated answer that never gets its step: nothing arrives, the idle limit ends it.
  Json idle = run(streams, "idle", "gated");
  EXPECT_EQ(idle["error"], "模型服务响应超时，请稍后重试");
}

TEST_F(AiStreamTest, RefusesWhatIsNotAnHttpUrlAndNamesNetworkFailuresInChinese) {
  AiStreams streams(nullptr);
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url", "",
                          "gopher://127.0.0.1:70/"}) {
    Status started = streams.start("dashboard", "bad", url, "{}", recorder_.emitter());
    EXPECT_FALSE(started.ok()) << url;
    EXPECT_EQ(started.error(), "接口地址无效：仅支持 http:// 或 https:// 开头的地址") << url;
  }
  EXPECT_TRUE(recorder_.names("bad").empty());

  // Port 1 on loopback: nothing listens there.
  ASSERT_TRUE(streams.start("dashboard", "down", "http://127.0.0.1:1/v1/chat/completions", "{}",
                            recorder_.emitter())
                  .ok());
  Json end = recorder_.wait_end("down");
  EXPECT_EQ(end["status"], 0);
  EXPECT_EQ(end["error"], "无法连接到模型服务，请确认接口地址正确、服务已启动");
}

TEST_F(AiStreamTest, CommandsCheckTheirArgumentsAndReachThePagesEmitter) {
  AiStreams streams(nullptr);
  CommandTable table;
  add_ai_stream_commands(table, streams, "dashboard", recorder_.emitter());
  EXPECT_FALSE(table.call("ai_stream_start", Json{{"requestId", "x"}, {"url", "http://a/"}}).ok());
  EXPECT_FALSE(table.call("ai_stream_start", Json{{"requestId", 1}, {"url", "u"}, {"body", "{}"}}).ok());
  EXPECT_FALSE(
      table.call("ai_stream_start", Json{{"requestId", ""}, {"url", server_->completions()}, {"body", "{}"}})
          .ok());
  auto started = table.call(
      "ai_stream_start",
      Json{{"requestId", "cmd"}, {"url", server_->completions()}, {"body", body_for("stream-done")}});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(recorder_.wait_end("cmd")["status"], 200);
  EXPECT_NE(recorder_.text("cmd").find("data: [DONE]"), std::string::npos);
  EXPECT_TRUE(table.call("ai_stream_abort", Json{{"requestId", "cmd"}}).ok());
}

}  // namespace
}  // namespace kittora
