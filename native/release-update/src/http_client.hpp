// The one way this module talks HTTP: a GET over https only, with a total
// time limit, no redirects, "Cache-Control: no-cache" and verified server
// certificates, that streams the response to a sink. Private to the module.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release::http {

// Receives one response. Returning false from either call stops the
// transfer; the sink then knows why.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The head of the final response has been read. status_text is the status
  // code with its reason phrase when the server sent one ("404 Not Found").
  virtual bool on_head(long status, std::string_view status_text) = 0;
  virtual bool on_body(std::span<const char> piece) = 0;
  // Asked about once a second, data or not; false stops the transfer.
  virtual bool keep_going() { return true; }
};

struct Outcome {
  bool completed = false;      // the whole body was read
  bool head_received = false;  // the final response's head was read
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

  // Sends the GET request and streams the response into sink. Blocks.
  [[nodiscard]] Outcome get(const std::string& url, ResponseSink& sink);

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillon::release::http
