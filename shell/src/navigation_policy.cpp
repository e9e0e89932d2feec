#include "shell/navigation_policy.hpp"

#include <array>
#include <string>

#include "shell/bridge.hpp"
#include "standards/url.hpp"

namespace quillon::shell::navigation {
namespace {

constexpr std::array desktop_schemes = {std::string_view("http"), std::string_view("https"), std::string_view("mailto"),
                                        std::string_view("tel")};

// The scheme as the URL Standard reads it (ASCII letters lower-cased), or
// nothing when the text does not start with one. Read by hand rather than
// by parsing the whole URL, so that no target slips past a refusal because
// the rest of it does not parse.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool letter = c >= 'a' && c <= 'z';
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
    scheme += c;
  }
  return scheme;
}

bool asks_for_new_window(const Action& action) {
  if (!action.user_gesture || action.alt_or_meta) return false;
  // A form's answer depends on what it sent, which another program would
  // not send again.
  if (action.new_window) return !action.form_submission;
  return action.link_clicked && (action.mouse_button == 2 || action.ctrl || action.shift);
}

}  // namespace

bool is_refused_target(std::string_view url) {
  const std::string scheme = scheme_of(url);
  return scheme == bridge::scheme || scheme == "file";
}

bool opens_with_desktop(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return false;
  for (auto scheme : desktop_schemes)
    if (parsed->scheme == scheme) return true;
  return false;
}

Outcome after_hook(const Action& action, std::string_view url) {
  if (asks_for_new_window(action)) return opens_with_desktop(url) ? Outcome::open_with_desktop : Outcome::drop;
  return action.new_window ? Outcome::drop : Outcome::load;
}

}  // namespace quillon::shell::navigation
