#pragma once
// The chat-completions transport of the AI chat panel. The page builds the
// request body and parses the answer itself; the back end only carries bytes:
// one POST per page at a time on a worker thread, the stored API key added,
// the response body handed back piece by piece as events.
//
//   ai_stream_start {requestId, url, body} -> null, then on the asking page
//     ai-stream-chunk {requestId, text}                        (any number)
//     ai-stream-end   {requestId, status, contentType, error}  (exactly once)
//   ai_stream_abort {requestId}            -> null
//
// Limits: http/https only, redirects are not followed, a connect time-out, a
// time-out when no byte arrives for a while, a cap on the response size. A
// chunk never ends inside a UTF-8 character.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "core/result.h"

namespace kittora {

struct AiStreamLimits {
  long connect_timeout_s = 20;
  // The request fails when fewer than one byte a second arrives for this long
  // (a model may think for a while before its first token).
  long idle_timeout_s = 120;
  size_t max_response_bytes = size_t{16} << 20;
  size_t max_request_bytes = size_t{64} << 20;
};

// Thread: any. Delivers one event (name, serialised JSON payload) to the page
// that started the stream.
using AiStreamEmit = std::function<void(std::string_view event, std::string payload_json)>;
// Thread: main loop. The credential to send to `url`: the stored key, or empty.
using AiKeyLookup = std::function<std::string(const std::string& url)>;

class AiStreams {
 public:
  explicit AiStreams(AiKeyLookup key, AiStreamLimits limits = {});
  // Stops every stream and waits for its worker.
  ~AiStreams();
  AiStreams(const AiStreams&) = delete;
  AiStreams& operator=(const AiStreams&) = delete;

  // Thread: main loop. Starts the request on a worker thread; its events go
  // to `emit`. Fails, starting nothing, for a URL that is not http(s) or a
  // body over the limit. A stream `page` still has running is stopped first:
  // one stream per page.
  Status start(const std::string& page, const std::string& request_id, const std::string& url,
               std::string body, AiStreamEmit emit);
  // Thread: main loop. Stops the page's stream with that id, if it runs: no
  // further chunk is delivered; its end event follows with an error text.
  void abort(const std::string& page, const std::string& request_id);
  // Thread: main loop. The page was loaded again (a reload, a crashed web
  // process coming back): its streams belong to a page that is gone and are
  // stopped like aborted ones.
  void end_streams_of(const std::string& page);
  // Thread: main loop. Whether a stream `page` started is still running.
  bool has_streams_of(const std::string& page);

 private:
  struct Stream;
  void reap_finished();

  AiKeyLookup key_;
  AiStreamLimits limits_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

// Adds ai_stream_start and ai_stream_abort for the page named `page`, whose
// events go to `emit`.
void add_ai_stream_commands(CommandTable& table, AiStreams& streams, std::string page,
                            AiStreamEmit emit);

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence (malformed bytes count as complete).
size_t complete_utf8_prefix(std::string_view bytes);

// True when both URLs parse and share scheme, host and port.
bool same_origin(const std::string& a, const std::string& b);

}  // namespace kittora
