// Page commands: what a page asked for, and the one way to answer it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "standards/result.hpp"

namespace quillon::shell {

// A page request as the window shell received it. Everything but the command
// name and the arguments comes from the web engine, never from the page.
struct PageRequest {
  std::string command;
  nlohmann::json args;
  std::string window_label;
  std::string url;  // the top-level document's URL
  bool own_page = false;
  // Bytes the page sent beside the arguments; only a command that declares
  // that it takes them ever gets any.
  std::optional<std::vector<std::uint8_t>> attachment;
};

// Settles one page promise exactly once, from any thread. A responder that is
// dropped unsettled rejects the promise, so no page ever waits forever.
class Responder {
 public:
  using Settle = std::function<void(Result<nlohmann::json>)>;
  explicit Responder(Settle settle);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(nlohmann::json value);
  void reject(std::string message);
  void settle(Result<nlohmann::json> outcome);

 private:
  Settle settle_;
};

struct Invocation {
  App app;
  PageRequest request;
  Responder responder;
};

// A command handler owns its invocation and settles it, now or later.
using CommandHandler = std::function<void(Invocation)>;

// Whether a command takes an attachment: one that does says so when it is
// added; the bridge refuses an attachment to any other command.
enum class Attachment { refused, taken };

// The program's own page commands. `route` starts the matching handler and
// answers true, taking the invocation; it answers false and leaves the
// invocation untouched when no name matches (byte for byte).

class CommandRouter {
 public:
  CommandRouter& add(std::string name, CommandHandler handler, Attachment attachment = Attachment::refused);
  [[nodiscard]] bool route(Invocation& invocation) const;
  [[nodiscard]] bool takes_attachment(std::string_view name) const;

 private:
  struct Entry {
    CommandHandler handler;
    Attachment attachment;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

// Where a top-level document comes from, as the access policy reads it: one
// of the shell's own pages, or a remote page with its URL.
[[nodiscard]] config::PageOrigin page_origin(std::string_view top_level_url);

// The texts a page sees when its request goes no further.
[[nodiscard]] std::string not_allowed_message(std::string_view command);
[[nodiscard]] std::string not_found_message(std::string_view command);
[[nodiscard]] std::string attachment_refused_message(std::string_view command);

}  // namespace quillon::shell
