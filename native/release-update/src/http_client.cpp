#include "http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "proxy_lookup.hpp"

namespace quillon::release::http {
namespace {

// Bytes curl hands over per call while the body arrives: large enough that
// the per-call cost vanishes on a fast link, small enough to keep memory flat.
constexpr long receive_buffer_bytes = 256 * 1024;

// The longest one wait for the network lasts before curl is asked again.
// curl's own timers (the time limit) end a wait sooner, and a stop request
// wakes it at once, so this only bounds a wait nothing else would end.
constexpr int longest_network_wait_ms = 1000;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

bool global_init() {
  static const bool ok = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  return ok;
}

// What the callbacks of one transfer share.
struct Exchange {
  CURL* handle;
  ResponseSink* sink;
  bool head_received = false;
  std::string status_line;
};

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // Trailers after a chunked body come through here as well; the head is
  // only ever taken once.
  if (exchange.head_received) return length;
  const std::string_view line = trim_line_end(std::string_view(data, length));
  if (!line.empty()) {
    if (line.starts_with("HTTP/")) exchange.status_line = line;
    return length;
  }
  long status = 0;
  curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status <= 199) return length;  // an interim response; the final one follows
  exchange.head_received = true;
  // "HTTP/1.1 404 Not Found" gives "404 Not Found"; HTTP/2 sends no phrase.
  std::string_view text = exchange.status_line;
  const auto space = text.find(' ');
  text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::string fallback = std::to_string(status);
  curl_off_t announced = -1;  // -1: the server sent no length
  curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const Head head{.status = status,
                  .status_text = text.empty() ? std::string_view(fallback) : text,
                  .content_length = announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt};
  if (!exchange.sink->on_head(head)) return 0;  // stops the transfer
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!exchange.sink->on_body(std::span<const char>(data, length))) return CURL_WRITEFUNC_ERROR;
  return length;
}

}  // namespace

// The transfer runs on a multi handle of its own, driven by this thread:
// unlike a plain blocking transfer, its wait for the network can be woken
// from another thread (curl_multi_wakeup), so a stop request ends it at
// once instead of at curl's next progress report, which a stalled server
// delays by up to a second. The multi handle also keeps the connection for
// the client's next request. Declared before the easy handle, so it is
// destroyed after it.
struct Client::State {
  std::chrono::milliseconds time_limit{};
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<CURL, EasyDeleter> handle;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::array<char, CURL_ERROR_SIZE> error_text{};
};

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(std::chrono::milliseconds time_limit) {
  if (!global_init()) return fail("the HTTP library could not be initialised");
  auto state = std::make_unique<State>();
  state->time_limit = time_limit;
  state->multi.reset(curl_multi_init());
  state->handle.reset(curl_easy_init());
  if (!state->multi || !state->handle) return fail("the HTTP client could not be created");
  state->headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  if (!state->headers) return fail("out of memory");

  CURL* h = state->handle.get();
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, state->error_text.data());
  // Only https, in the request and anywhere else; redirects are not
  // followed, so a 3xx answer is the final response.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTPHEADER, state->headers.get());
  // Server certificates and host names are verified against the system's
  // trusted roots (curl's defaults, stated here so nobody loosens them by
  // accident).
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Transfers run on pool threads; signals must not be used for time-outs.
  set(CURLOPT_NOSIGNAL, 1L);
  // A transfer that is stopped or runs out of time while curl's resolver
  // thread still looks the host name up leaves that thread to finish alone
  // instead of waiting for it: an unanswered lookup (a name server behind a
  // VPN that is down) would otherwise hold the stop, the program's end and
  // the time limit for as long as the lookup takes. The thread frees what
  // it holds itself when the lookup returns.
  set(CURLOPT_QUICK_EXIT, 1L);
  // A proxy's answer to CONNECT is not the server's head.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, receive_buffer_bytes);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return Client(std::move(state));
}

Outcome Client::get(const std::string& url, ResponseSink& sink, std::stop_token stop) {
  CURLM* multi = state_->multi.get();
  CURL* h = state_->handle.get();
  Exchange exchange{.handle = h, .sink = &sink};
  state_->error_text[0] = '\0';
  Outcome outcome;

  // The time limit covers finding the proxy too; curl gets what is left.
  const auto started = std::chrono::steady_clock::now();
  const auto proxy = proxy_for(url, stop, state_->time_limit);
  if (!proxy) {
    outcome.stopped = stop.stop_requested();
    outcome.error = proxy.error();
    return outcome;
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const long left_ms =
      static_cast<long>(std::max<std::chrono::milliseconds::rep>((state_->time_limit - spent).count(), 1));

  // Exactly the resolver's choice: "" is a direct connection, and curl is
  // kept from applying the proxy variables' exceptions a second time.
  CURLcode code = curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left_ms);
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  if (code != CURLE_OK) {
    outcome.error = curl_easy_strerror(code);
    return outcome;
  }
  if (const CURLMcode added = curl_multi_add_handle(multi, h); added != CURLM_OK) {
    outcome.error = curl_multi_strerror(added);
    return outcome;
  }
  {
    // A wake-up that comes before the wait below is kept for it, so a stop
    // requested at any moment ends the wait.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    bool finished = false;
    while (!finished) {
      int running = 0;
      CURLMcode step = curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
          code = message->data.result;
          finished = true;
        }
      }
      if (finished) break;
      if (step == CURLM_OK && !stop.stop_requested())
        step = curl_multi_poll(multi, nullptr, 0, longest_network_wait_ms, nullptr);
      if (stop.stop_requested()) {
        outcome.stopped = true;
        outcome.error = "the transfer was stopped";
        break;
      }
      if (step != CURLM_OK) {
        outcome.error = curl_multi_strerror(step);
        break;
      }
    }
  }
  (void)curl_multi_remove_handle(multi, h);
  outcome.head_received = exchange.head_received;
  if (!outcome.error.empty()) return outcome;
  outcome.completed = code == CURLE_OK && exchange.head_received;
  if (code != CURLE_OK) {
    outcome.error = state_->error_text[0] != '\0' ? std::string(state_->error_text.data()) : curl_easy_strerror(code);
  } else if (!exchange.head_received) {
    outcome.error = "the response ended without a head";
  }
  return outcome;
}

}  // namespace quillon::release::http
