// The one way this module talks HTTP: a GET over https only, with a total
// time limit, no redirects, "Cache-Control: no-cache" and verified server
// certificates, through the proxy the desktop names for the URL, that
// streams the response to a sink. Private to the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release::http {

// The head of the final response.
struct Head {
  long status = 0;
  // The status code with its reason phrase when the server sent one ("404
  // Not Found").
  std::string_view status_text;
  // The body's announced length; nothing when the server sent none.
  std::optional<std::uint64_t> content_length;
};

// Receives one response. Returning false from either call stops the
// transfer; the sink then knows why.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual bool on_head(const Head& head) = 0;
  virtual bool on_body(std::span<const char> piece) = 0;
};

struct Outcome {
  bool completed = false;      // the whole body was read
  bool head_received = false;  // the final response's head was read
  bool stopped = false;        // the stop token ended it
  std::string error;           // the client's description when not completed
  [[nodiscard]] bool ok() const { return completed; }
};

class Client {
 public:
  // Fails with the client's description of what could not be set up.
  [[nodiscard]] static Result<Client> create(std::chrono::milliseconds time_limit);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Asks the desktop which proxy serves `url` (proxy_lookup.hpp), then
  // sends the GET request through it (or directly) and streams the
  // response into sink. Blocks the calling thread until the response has
  // ended, the time limit (which the proxy lookup counts against) has run
  // out, or `stop` is requested: that wakes the transfer at once, even one
  // waiting on a server that sends nothing or on a host name lookup.
  [[nodiscard]] Outcome get(const std::string& url, ResponseSink& sink, std::stop_token stop = {});

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillon::release::http
