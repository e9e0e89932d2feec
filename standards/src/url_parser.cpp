// The basic URL parser of the URL Standard, one function per state, each
// named after its state. Step numbers in the comments follow the standard's
// numbering of that state, so the code can be read side by side with it.
//
// The parser works on UTF-8 bytes rather than code points. Every decision
// the states make is about ASCII code points, and every non-ASCII code point
// is percent-encoded byte by byte in every percent-encode set, so the result
// is the same once the input is valid UTF-8 (which parse() makes sure of).
//
// NOTE: the state override (used by the URL setters of a scripting API) is
// not supported: this program only parses whole URLs. The steps that apply
// only with a state override are left out and marked where they would be.
#include <cstdint>
#include <string>
#include <string_view>

#include "standards/url.hpp"
#include "url_internal.hpp"

namespace quillon::url {
namespace {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::to_lower;

constexpr int eof = -1;

// The states of the basic URL parser.
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Windows drive letter: an ASCII alpha followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Normalized Windows drive letter: an ASCII alpha followed by ":".
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// A string starts with a Windows drive letter if its first two code points
// are one, and it has no third code point or that is "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Single-dot URL path segment: "." or "%2e", ASCII case-insensitively.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii::equals_ignoring_case(s, "%2e"); }

// Double-dot URL path segment: "..", ".%2e", "%2e." or "%2e%2e", ASCII
// case-insensitively.
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii::equals_ignoring_case(s, ".%2e") || ascii::equals_ignoring_case(s, "%2e.") ||
         ascii::equals_ignoring_case(s, "%2e%2e");
}

// Leading and trailing C0 control or space.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {
    // The buffer never holds more than the input, percent-encoded.
    buffer_.reserve(input.size());
  }

  Result<Url> run();

 private:
  // One run of a state on the code point c. False means failure.
  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  bool special_relative_or_authority(int c);
  bool path_or_authority(int c);
  bool relative(int c);
  bool relative_slash(int c);
  bool special_authority_slashes(int c);
  bool special_authority_ignore_slashes(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);
  bool fragment(int c);

  // The code points from the pointer up to (not including) the next one of
  // the delimiters, or the end. States whose step for an ordinary code point
  // only appends it use this to take a whole run at once; each of those
  // code points would come straight back to the same step.
  [[nodiscard]] std::string_view run_until(std::string_view delimiters) {
    const auto at = static_cast<std::size_t>(pointer_);
    std::size_t end = at + 1;
    while (end < input_.size() && delimiters.find(input_[end]) == std::string_view::npos) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(at, end - at);
  }

  // The code points after the pointer.
  [[nodiscard]] std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  // The code points from the pointer to the end.
  [[nodiscard]] std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(pointer_);
    return at < input_.size() ? input_.substr(at) : std::string_view{};
  }
  [[nodiscard]] bool url_is_special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = detail::is_special_scheme(url_.scheme);
  }
  [[nodiscard]] bool base_is_file() const { return base_ != nullptr && base_->scheme == "file"; }

  // Shorten a URL's path: a file URL keeps a lone normalized Windows drive
  // letter; otherwise the last segment goes.
  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 && is_normalized_windows_drive_letter(url_.path[0])) return;
    if (!url_.path.empty()) url_.path.pop_back();
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

// Basic URL parser — scheme start state.
bool Parser::scheme_start(int c) {
  // 1. If c is an ASCII alpha, append c, lower-cased, to buffer, and set
  //    state to scheme state.
  if (is_ascii_alpha(c)) {
    buffer_.push_back(to_lower(static_cast<char>(c)));
    state_ = State::scheme;
    return true;
  }
  // 2. Otherwise, (without state override) set state to no scheme state and
  //    decrease pointer by 1.
  state_ = State::no_scheme;
  --pointer_;
  return true;
}

// Basic URL parser — scheme state.
bool Parser::scheme(int c) {
  // 1. If c is an ASCII alphanumeric, "+", "-" or ".", append c,
  //    lower-cased, to buffer.
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(to_lower(static_cast<char>(c)));
    return true;
  }
  // 2. Otherwise, if c is ":":
  if (c == ':') {
    // 2.1. (State override only.)
    // 2.2. Set url's scheme to buffer.
    set_scheme(std::move(buffer_));
    // 2.3. (State override only.)
    // 2.4. Set buffer to the empty string.
    buffer_.clear();
    // 2.5. If url's scheme is "file", set state to file state.
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (url_is_special() && base_ != nullptr && base_->scheme == url_.scheme) {
      // 2.6. Otherwise, if url is special, base is non-null, and base's
      //      scheme is url's scheme: special relative or authority state.
      state_ = State::special_relative_or_authority;
    } else if (url_is_special()) {
      // 2.7. Otherwise, if url is special: special authority slashes state.
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      // 2.8. Otherwise, if remaining starts with "/": path or authority
      //      state, and increase pointer by 1.
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // 2.9. Otherwise, set url's path to the empty string (an opaque path)
      //      and set state to opaque path state.
      url_.opaque_path = std::string();
      state_ = State::opaque_path;
    }
    return true;
  }
  // 3. Otherwise, (without state override) set buffer to the empty string,
  //    state to no scheme state, and start over from the first code point.
  buffer_.clear();
  state_ = State::no_scheme;
  pointer_ = -1;
  return true;
}

// Basic URL parser — no scheme state.
bool Parser::no_scheme(int c) {
  // 1. If base is null, or base has an opaque path and c is not "#",
  //    return failure.
  if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
  // 2. Otherwise, if base has an opaque path and c is "#": copy scheme,
  //    path and query from base, set fragment to "" and go to fragment
  //    state.
  if (base_->opaque_path && c == '#') {
    set_scheme(base_->scheme);
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    url_.fragment = std::string();
    state_ = State::fragment;
    return true;
  }
  // 3. Otherwise, if base's scheme is not "file": relative state, and
  //    decrease pointer by 1.
  // 4. Otherwise: file state, and decrease pointer by 1.
  state_ = base_->scheme != "file" ? State::relative : State::file;
  --pointer_;
  return true;
}

// Basic URL parser — special relative or authority state.
bool Parser::special_relative_or_authority(int c) {
  // 1. If c is "/" and remaining starts with "/": special authority ignore
  //    slashes state, and increase pointer by 1.
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
    return true;
  }
  // 2. Otherwise: relative state, and decrease pointer by 1.
  state_ = State::relative;
  --pointer_;
  return true;
}

// Basic URL parser — path or authority state.
bool Parser::path_or_authority(int c) {
  // 1. If c is "/", set state to authority state.
  // 2. Otherwise, set state to path state, and decrease pointer by 1.
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    --pointer_;
  }
  return true;
}

// Basic URL parser — relative state.
bool Parser::relative(int c) {
  // 1. Assert: base's scheme is not "file".
  // 2. Set url's scheme to base's scheme.
  set_scheme(base_->scheme);
  // 3. If c is "/": relative slash state.
  // 4. Otherwise, if url is special and c is "\": relative slash state.
  if (c == '/' || (url_is_special() && c == '\\')) {
    state_ = State::relative_slash;
    return true;
  }
  // 5. Otherwise:
  // 5.1. Copy username, password, host, port, path and query from base.
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    // 5.2. If c is "?": query to "", and query state.
    url_.query = std::string();
    state_ = State::query;
  } else if (c == '#') {
    // 5.3. Otherwise, if c is "#": fragment to "", and fragment state.
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (c != eof) {
    // 5.4. Otherwise, if c is not the EOF code point: query to null,
    //      shorten url's path, path state, and decrease pointer by 1.
    url_.query.reset();
    shorten_path();
    state_ = State::path;
    --pointer_;
  }
  return true;
}

// Basic URL parser — relative slash state.
bool Parser::relative_slash(int c) {
  // 1. If url is special and c is "/" or "\": special authority ignore
  //    slashes state.
  if (url_is_special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    // 2. Otherwise, if c is "/": authority state.
    state_ = State::authority;
  } else {
    // 3. Otherwise: copy username, password, host and port from base, path
    //    state, and decrease pointer by 1.
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::path;
    --pointer_;
  }
  return true;
}

// Basic URL parser — special authority slashes state.
bool Parser::special_authority_slashes(int c) {
  // 1. If c is "/" and remaining starts with "/": special authority ignore
  //    slashes state, and increase pointer by 1.
  // 2. Otherwise: special authority ignore slashes state, and decrease
  //    pointer by 1.
  state_ = State::special_authority_ignore_slashes;
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  return true;
}

// Basic URL parser — special authority ignore slashes state.
bool Parser::special_authority_ignore_slashes(int c) {
  // 1. If c is neither "/" nor "\": authority state, and decrease pointer
  //    by 1.
  // 2. Otherwise, a validation error: the slash is skipped.
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --pointer_;
  }
  return true;
}

// Basic URL parser — authority state.
bool Parser::authority(int c) {
  // 1. If c is "@":
  if (c == '@') {
    // 1.2. If atSignSeen is true, prepend "%40" to buffer.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // 1.3. Set atSignSeen to true.
    at_sign_seen_ = true;
    // 1.4. For each codePoint in buffer: the first ":" separates the
    //      password; everything else is percent-encoded with the userinfo
    //      percent-encode set into username or password.
    for (char code_point : buffer_) {
      if (code_point == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password : url_.username;
      detail::append_percent_encoded(target, code_point, EncodeSet::userinfo);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    return true;
  }
  // 2. Otherwise, if c is EOF, "/", "?" or "#", or url is special and c is
  //    "\":
  if (c == eof || c == '/' || c == '?' || c == '#' || (url_is_special() && c == '\\')) {
    // 2.1. If atSignSeen is true and buffer is empty, return failure.
    if (at_sign_seen_ && buffer_.empty()) return false;
    // 2.2. Decrease pointer by buffer's length + 1, clear buffer, and set
    //      state to host state.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
    return true;
  }
  // 3. Otherwise, append c to buffer.
  // NOTE: together with the code points that follow, up to the next one
  // that this state treats specially.
  buffer_ += run_until("@/?#\\");
  return true;
}

// Basic URL parser — host state and hostname state.
bool Parser::host(int c) {
  // 1. (State override with a file URL only.)
  // 2. Otherwise, if c is ":" and insideBrackets is false:
  if (c == ':' && !inside_brackets_) {
    // 2.1. If buffer is the empty string, return failure.
    if (buffer_.empty()) return false;
    // 2.2. (State override only.)
    // 2.3.-2.4. Let host be the result of host parsing buffer with url is
    //      not special; on failure return failure.
    auto parsed = detail::parse_host(buffer_, !url_is_special());
    if (!parsed) return false;
    // 2.5. Set url's host to host, buffer to "", and state to port state.
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::port;
    return true;
  }
  // 3. Otherwise, if c is EOF, "/", "?" or "#", or url is special and c is
  //    "\": decrease pointer by 1, and then:
  if (c == eof || c == '/' || c == '?' || c == '#' || (url_is_special() && c == '\\')) {
    --pointer_;
    // 3.1. If url is special and buffer is empty, return failure.
    if (url_is_special() && buffer_.empty()) return false;
    // 3.2. (State override only.)
    // 3.3. Let host be the result of host parsing buffer with url is not
    //      special; on failure return failure.
    auto parsed = detail::parse_host(buffer_, !url_is_special());
    if (!parsed) return false;
    // 3.4. Set url's host to host, buffer to "", and state to path start
    //      state.
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::path_start;
    // 3.5. (State override only.)
    return true;
  }
  // 4. Otherwise: track brackets, and append c to buffer.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  // NOTE: c and the code points that follow, up to the next one that this
  // state treats specially, are appended together.
  buffer_ += run_until(":/?#\\[]");
  return true;
}

// Basic URL parser — port state.
bool Parser::port(int c) {
  // 1. If c is an ASCII digit, append c to buffer.
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  // 2. Otherwise, if c is EOF, "/", "?" or "#", or url is special and c is
  //    "\":
  if (c == eof || c == '/' || c == '?' || c == '#' || (url_is_special() && c == '\\')) {
    // 2.1. If buffer is not the empty string:
    if (!buffer_.empty()) {
      // 2.1.1. Let port be the decimal integer that buffer represents.
      // 2.1.2. If port is greater than 2^16 − 1, return failure.
      std::uint32_t number = 0;
      for (char digit : buffer_) {
        number = number * 10 + static_cast<std::uint32_t>(digit - '0');
        if (number > 65535) return false;
      }
      // 2.1.3. Set url's port to null if port is url's scheme's default
      //        port; otherwise to port.
      const auto value = static_cast<std::uint16_t>(number);
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      // 2.1.4. Set buffer to the empty string.
      buffer_.clear();
    }
    // 2.2. (State override only.)
    // 2.3. Set state to path start state and decrease pointer by 1.
    state_ = State::path_start;
    --pointer_;
    return true;
  }
  // 3. Otherwise, return failure.
  return false;
}

// Basic URL parser — file state.
bool Parser::file(int c) {
  // 1. Set url's scheme to "file".
  set_scheme("file");
  // 2. Set url's host to the empty string.
  url_.host = std::string();
  // 3. If c is "/" or "\": file slash state.
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
    return true;
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  if (base_is_file()) {
    // 4.1. Copy host, path and query from base.
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      // 4.2. If c is "?": query to "", and query state.
      url_.query = std::string();
      state_ = State::query;
    } else if (c == '#') {
      // 4.3. Otherwise, if c is "#": fragment to "", and fragment state.
      url_.fragment = std::string();
      state_ = State::fragment;
    } else if (c != eof) {
      // 4.4. Otherwise, if c is not the EOF code point:
      // 4.4.1. Set url's query to null.
      url_.query.reset();
      // 4.4.2. Unless the rest starts with a Windows drive letter, shorten
      //        url's path.
      // 4.4.3. Otherwise, set url's path to an empty list.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path.clear();
      }
      // 4.4.4. Path state, and decrease pointer by 1.
      state_ = State::path;
      --pointer_;
    }
    return true;
  }
  // 5. Otherwise: path state, and decrease pointer by 1.
  state_ = State::path;
  --pointer_;
  return true;
}

// Basic URL parser — file slash state.
bool Parser::file_slash(int c) {
  // 1. If c is "/" or "\": file host state.
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
    return true;
  }
  // 2. Otherwise:
  // 2.1. If base is non-null and base's scheme is "file":
  if (base_is_file()) {
    // 2.1.1. Set url's host to base's host.
    url_.host = base_->host;
    // 2.1.2. If the rest does not start with a Windows drive letter and
    //        base's path[0] is a normalized Windows drive letter, append
    //        base's path[0] to url's path.
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0]))
      url_.path.push_back(base_->path[0]);
  }
  // 2.2. Path state, and decrease pointer by 1.
  state_ = State::path;
  --pointer_;
  return true;
}

// Basic URL parser — file host state.
bool Parser::file_host(int c) {
  // 1. If c is EOF, "/", "\", "?" or "#": decrease pointer by 1, and then:
  if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // 1.1. If buffer is a Windows drive letter: path state. The buffer
      //      is kept; the path state takes it as the first segment.
      state_ = State::path;
    } else if (buffer_.empty()) {
      // 1.2. Otherwise, if buffer is empty: host to "", and path start
      //      state.
      url_.host = std::string();
      state_ = State::path_start;
    } else {
      // 1.3. Otherwise:
      // 1.3.1.-1.3.2. Let host be the result of host parsing buffer with url
      //      is not special; on failure return failure.
      auto parsed = detail::parse_host(buffer_, !url_is_special());
      if (!parsed) return false;
      // 1.3.3. If host is "localhost", set host to the empty string.
      if (*parsed == "localhost") parsed->clear();
      // 1.3.4. Set url's host to host.
      url_.host = std::move(*parsed);
      // 1.3.6. Set buffer to "" and state to path start state.
      buffer_.clear();
      state_ = State::path_start;
    }
    return true;
  }
  // 2. Otherwise, append c to buffer.
  buffer_.push_back(static_cast<char>(c));
  return true;
}

// Basic URL parser — path start state.
bool Parser::path_start(int c) {
  // 1. If url is special: path state, and if c is neither "/" nor "\",
  //    decrease pointer by 1.
  if (url_is_special()) {
    state_ = State::path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (c == '?') {
    // 2. Otherwise, if c is "?": query to "", and query state.
    url_.query = std::string();
    state_ = State::query;
  } else if (c == '#') {
    // 3. Otherwise, if c is "#": fragment to "", and fragment state.
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (c != eof) {
    // 4. Otherwise, if c is not the EOF code point: path state, and if c is
    //    not "/", decrease pointer by 1.
    state_ = State::path;
    if (c != '/') --pointer_;
  }
  // 5. (State override only.)
  return true;
}

// Basic URL parser — path state.
bool Parser::path(int c) {
  const bool slash = c == '/' || (url_is_special() && c == '\\');
  // 1. If c is EOF or "/", or url is special and c is "\", or c is "?" or
  //    "#":
  if (c == eof || slash || c == '?' || c == '#') {
    if (is_double_dot_segment(buffer_)) {
      // 1.2. If buffer is a double-dot segment: shorten url's path, and
      //      unless c is a slash append the empty string to url's path.
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_) && !slash) {
      // 1.3. Otherwise, if buffer is a single-dot segment and c is not a
      //      slash, append the empty string to url's path.
      url_.path.emplace_back();
    } else if (!is_single_dot_segment(buffer_)) {
      // 1.4. Otherwise, if buffer is not a single-dot segment:
      // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is
      //        a Windows drive letter, replace its second code point by ":".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      // 1.4.2. Append buffer to url's path.
      url_.path.push_back(buffer_);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    if (c == '?') {
      // 1.6. If c is "?": query to "", and query state.
      url_.query = std::string();
      state_ = State::query;
    } else if (c == '#') {
      // 1.7. If c is "#": fragment to "", and fragment state.
      url_.fragment = std::string();
      state_ = State::fragment;
    }
    return true;
  }
  // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set
  //    and append the result to buffer.
  // NOTE: c and the code points that follow, up to the next one that ends
  // a segment, are encoded together.
  detail::append_percent_encoded(buffer_, run_until("/\\?#"), EncodeSet::path);
  return true;
}

// Basic URL parser — opaque path state.
bool Parser::opaque_path(int c) {
  if (c == '?') {
    // 1. If c is "?": query to "", and query state.
    url_.query = std::string();
    state_ = State::query;
  } else if (c == '#') {
    // 2. Otherwise, if c is "#": fragment to "", and fragment state.
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (c != eof) {
    // 3. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c
    //    using the C0 control percent-encode set and append the result to
    //    url's path.
    // NOTE: c and the code points up to the next "?" or "#" are encoded
    //       together.
    detail::append_percent_encoded(*url_.opaque_path, run_until("?#"), EncodeSet::c0_control);
  }
  return true;
}

// Basic URL parser — query state.
bool Parser::query(int c) {
  // 1. (Encodings other than UTF-8 are not used.)
  // 2. If c is "#" or EOF:
  if (c == '#' || c == eof) {
    // 2.1. Let queryPercentEncodeSet be the special-query percent-encode
    //      set if url is special, and the query percent-encode set
    //      otherwise.
    const EncodeSet set = url_is_special() ? EncodeSet::special_query : EncodeSet::query;
    // 2.2. Percent-encode buffer with it and append it to url's query.
    detail::append_percent_encoded(*url_.query, buffer_, set);
    // 2.3. Set buffer to the empty string.
    buffer_.clear();
    // 2.4. If c is "#": fragment to "", and fragment state.
    if (c == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    }
  } else {
    // 3. Otherwise, if c is not the EOF code point, append c to buffer.
    // NOTE: together with the code points up to the next "#".
    buffer_ += run_until("#");
  }
  return true;
}

// Basic URL parser — fragment state.
bool Parser::fragment(int c) {
  // 1. If c is not the EOF code point: UTF-8 percent-encode c using the
  //    fragment percent-encode set and append the result to url's fragment.
  if (c != eof) {
    // NOTE: c and all the code points after it are encoded together.
    detail::append_percent_encoded(*url_.fragment, run_until(""), EncodeSet::fragment);
  }
  return true;
}

Result<Url> Parser::run() {
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  // Keep running the state machine; after each run, stop if the pointer
  // points at EOF, otherwise move the pointer on by one.
  for (pointer_ = 0;; ++pointer_) {
    const int c = pointer_ < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]) : eof;
    bool ok = true;
    switch (state_) {
      case State::scheme_start:
        ok = scheme_start(c);
        break;
      case State::scheme:
        ok = scheme(c);
        break;
      case State::no_scheme:
        ok = no_scheme(c);
        break;
      case State::special_relative_or_authority:
        ok = special_relative_or_authority(c);
        break;
      case State::path_or_authority:
        ok = path_or_authority(c);
        break;
      case State::relative:
        ok = relative(c);
        break;
      case State::relative_slash:
        ok = relative_slash(c);
        break;
      case State::special_authority_slashes:
        ok = special_authority_slashes(c);
        break;
      case State::special_authority_ignore_slashes:
        ok = special_authority_ignore_slashes(c);
        break;
      case State::authority:
        ok = authority(c);
        break;
      case State::host:
        ok = host(c);
        break;
      case State::port:
        ok = port(c);
        break;
      case State::file:
        ok = file(c);
        break;
      case State::file_slash:
        ok = file_slash(c);
        break;
      case State::file_host:
        ok = file_host(c);
        break;
      case State::path_start:
        ok = path_start(c);
        break;
      case State::path:
        ok = path(c);
        break;
      case State::opaque_path:
        ok = opaque_path(c);
        break;
      case State::query:
        ok = query(c);
        break;
      case State::fragment:
        ok = fragment(c);
        break;
    }
    if (!ok) return fail("Invalid URL");
    if (pointer_ >= size) break;
  }
  return std::move(url_);
}

}  // namespace

// Basic URL parser — the steps before the state machine.
Result<Url> parse(std::string_view input, const Url* base) {
  // NOTE: the standard's input is a string of scalar values; ours is bytes.
  // Invalid UTF-8 is first decoded with replacement, exactly as text
  // reaching the parser from a page would have been.
  std::string sanitised;
  bool ascii_only = true;
  for (char c : input)
    if (static_cast<unsigned char>(c) >= 0x80) ascii_only = false;
  if (!ascii_only) {
    sanitised = detail::utf8_with_replacement(input);
    input = sanitised;
  }
  // 1. Remove any leading and trailing C0 control or space from input.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // 2. Remove all ASCII tab or newline from input.
  std::string without_tabs;
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
  if (has_tab_or_newline) {
    without_tabs.reserve(input.size());
    for (char c : input)
      if (c != '\t' && c != '\n' && c != '\r') without_tabs.push_back(c);
    input = without_tabs;
  }
  // 3.-10. Run the state machine from the scheme start state.
  return Parser(input, base).run();
}

}  // namespace quillon::url
