#include "ai_chat/ai_stream.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/json.h"

namespace kittora {

namespace {

constexpr const char* kStopped = "请求已取消";
constexpr const char* kTooLarge = "回答内容过大，已停止接收";
constexpr const char* kBadUrl = "接口地址无效：仅支持 http:// 或 https:// 开头的地址";
constexpr const char* kRequestTooLarge = "请求内容过大，请减少附件后重试";

std::string dump(const Json& value) {
  // Bytes that are not UTF-8 (a server's broken tail) become U+FFFD.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page shows this text, so the engine's English never reaches it.
std::string network_error_text(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "无法解析服务器地址，请检查接口地址和网络连接";
    case CURLE_COULDNT_CONNECT:
      return "无法连接到模型服务，请确认接口地址正确、服务已启动";
    case CURLE_OPERATION_TIMEDOUT:
      return "模型服务响应超时，请稍后重试";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "安全连接失败（证书或 TLS 错误），请检查接口地址";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kBadUrl;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return "与模型服务的连接意外中断，请重试";
    default:
      return "网络请求失败，请检查网络连接后重试";
  }
}

struct Origin {
  std::string scheme, host, port;
};

// Scheme (http or https only), host and port of a URL; false when it is not one.
bool parse_origin(const std::string& url, Origin& out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return false;
    into = text;
    curl_free(text);
    return true;
  };
  ok = ok && part(CURLUPART_SCHEME, out.scheme, 0) && part(CURLUPART_HOST, out.host, 0) &&
       part(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT);
  curl_url_cleanup(u);
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(), ::tolower);
  std::transform(out.host.begin(), out.host.end(), out.host.begin(), ::tolower);
  return ok && (out.scheme == "http" || out.scheme == "https") && !out.host.empty();
}

}  // namespace

size_t complete_utf8_prefix(std::string_view bytes) {
  const size_t n = bytes.size();
  // Walk back over at most three continuation bytes to the sequence's lead.
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t need = 1;
    if ((c & 0xE0) == 0xC0) need = 2;
    else if ((c & 0xF0) == 0xE0) need = 3;
    else if ((c & 0xF8) == 0xF0) need = 4;
    return back >= need ? n : n - back;
  }
  return n;
}

bool same_origin(const std::string& a, const std::string& b) {
  Origin x, y;
  return parse_origin(a, x) && parse_origin(b, y) && x.scheme == y.scheme && x.host == y.host &&
         x.port == y.port;
}

struct AiStreams::Stream {
  std::string page;
  std::string id;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::thread worker;
};

namespace {

struct Transfer {
  AiStreams* owner = nullptr;
  std::atomic<bool>* cancelled = nullptr;
  const AiStreamEmit* emit = nullptr;
  const std::string* id = nullptr;
  size_t cap = 0;
  size_t received = 0;
  bool too_large = false;
  std::string pending;  // bytes of a character not yet complete

  void deliver(std::string_view text) {
    if (text.empty() || cancelled->load()) return;
    Json payload = Json::object();
    payload["requestId"] = *id;
    payload["text"] = std::string(text);
    (*emit)("ai-stream-chunk", dump(payload));
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->cancelled->load()) return 0;
  t->received += n;
  if (t->received > t->cap) {
    t->too_large = true;
    return 0;
  }
  t->pending.append(data, n);
  const size_t whole = complete_utf8_prefix(t->pending);
  t->deliver(std::string_view(t->pending).substr(0, whole));
  t->pending.erase(0, whole);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

void run_request(const std::string& url, const std::string& body, const std::string& key,
                 const AiStreamLimits& limits, AiStreamEmit emit, const std::string& id,
                 std::atomic<bool>& cancelled, std::atomic<bool>& finished) {
  Transfer t;
  t.cancelled = &cancelled;
  t.emit = &emit;
  t.id = &id;
  t.cap = limits.max_response_bytes;

  long status = 0;
  std::string content_type;
  std::string error;
  CURL* h = curl_easy_init();
  if (!h) {
    error = network_error_text(CURLE_FAILED_INIT);
  } else {
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: text/event-stream, application/json");
    // Large bodies (pictures) would otherwise wait for a 100-continue first.
    headers = curl_slist_append(headers, "Expect:");
    if (!key.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + key).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Kittora");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.idle_timeout_s);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) content_type = type;
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);

    if (cancelled.load()) {
      error = kStopped;
    } else if (t.too_large) {
      error = kTooLarge;
    } else if (rc != CURLE_OK) {
      error = network_error_text(rc);
    } else {
      // A body that ended inside a character: its bytes go out (as U+FFFD).
      t.deliver(t.pending);
    }
  }

  Json end = Json::object();
  end["requestId"] = id;
  end["status"] = status;
  end["contentType"] = content_type.empty() ? Json(nullptr) : Json(content_type);
  end["error"] = error.empty() ? Json(nullptr) : Json(error);
  // The page may ask its next question as soon as it sees the end: the
  // stream no longer counts as running from here on.
  finished = true;
  emit("ai-stream-end", dump(end));
}

}  // namespace

AiStreams::AiStreams(AiKeyLookup key, AiStreamLimits limits)
    : key_(std::move(key)), limits_(limits) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

AiStreams::~AiStreams() {
  std::vector<std::unique_ptr<Stream>> all;
  {
    std::lock_guard<std::mutex> guard(mu_);
    all.swap(streams_);
  }
  for (auto& s : all) s->cancelled = true;
  for (auto& s : all) {
    if (s->worker.joinable()) s->worker.join();
  }
}

void AiStreams::reap_finished() {
  // Caller holds mu_. A finished worker has at most its end event left to hand over.
  for (auto it = streams_.begin(); it != streams_.end();) {
    if ((*it)->finished.load()) {
      if ((*it)->worker.joinable()) (*it)->worker.join();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
}

Status AiStreams::start(const std::string& page, const std::string& request_id,
                        const std::string& url, std::string body, AiStreamEmit emit) {
  Origin origin;
  if (!parse_origin(url, origin)) return Error{kBadUrl};
  if (body.size() > limits_.max_request_bytes) return Error{kRequestTooLarge};
  std::string key = key_ ? key_(url) : std::string();

  std::lock_guard<std::mutex> guard(mu_);
  reap_finished();
  // The page waits for an answer's end before asking again, so a stream of
  // its own still running here is one it has lost track of: it is stopped
  // (its end event follows) instead of refusing every question until it ends.
  for (const auto& s : streams_) {
    if (s->page == page) s->cancelled = true;
  }
  auto stream = std::make_unique<Stream>();
  stream->page = page;
  stream->id = request_id;
  Stream* s = stream.get();
  s->worker = std::thread([s, url, body = std::move(body), key = std::move(key), limits = limits_,
                           emit = std::move(emit)]() mutable {
    run_request(url, body, key, limits, std::move(emit), s->id, s->cancelled, s->finished);
  });
  streams_.push_back(std::move(stream));
  return Status::success();
}

void AiStreams::abort(const std::string& page, const std::string& request_id) {
  std::lock_guard<std::mutex> guard(mu_);
  for (const auto& s : streams_) {
    if (s->page == page && s->id == request_id) s->cancelled = true;
  }
}

void AiStreams::end_streams_of(const std::string& page) {
  std::lock_guard<std::mutex> guard(mu_);
  for (const auto& s : streams_) {
    if (s->page == page) s->cancelled = true;
  }
}

bool AiStreams::has_streams_of(const std::string& page) {
  std::lock_guard<std::mutex> guard(mu_);
  reap_finished();
  for (const auto& s : streams_) {
    if (s->page == page) return true;
  }
  return false;
}

void add_ai_stream_commands(CommandTable& table, AiStreams& streams, std::string page,
                            AiStreamEmit emit) {
  table.add("ai_stream_start",
            {{"requestId", ArgType::kString}, {"url", ArgType::kString}, {"body", ArgType::kString}},
            [&streams, page, emit](const Json& args) -> Result<Json> {
              const auto& id = args["requestId"].get_ref<const std::string&>();
              if (id.empty() || id.size() > 200) return Error{"请求编号无效"};
              Status started = streams.start(page, id, args["url"].get<std::string>(),
                                             args["body"].get<std::string>(), emit);
              if (!started) return Error{started.error()};
              return Json(nullptr);
            });
  table.add("ai_stream_abort", {{"requestId", ArgType::kString}},
            [&streams, page](const Json& args) -> Result<Json> {
              streams.abort(page, args["requestId"].get<std::string>());
              return Json(nullptr);
            });
}

}  // namespace kittora
