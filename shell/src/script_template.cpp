/*
 * Builds script text by putting values in place of $NAME$ marks in a template. JSON values go
 * through literal() first, while code goes in exactly as given.
 */
#include "shell/script_template.hpp"

#include <algorithm>

namespace quillon::shell::script {

namespace {

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// JSON has angle brackets only inside strings, so the escapes keep the value equal while
// "</script>" cannot appear in it. Invalid UTF-8 is replaced rather than thrown on.
std::string literal(const nlohmann::json& json) {
  const std::string text = json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else
      out += c;
  }
  return out;
}

Fill value(std::string_view name, const nlohmann::json& json) { return {name, literal(json)}; }

Fill code(std::string_view name, std::string_view script) { return {name, std::string(script)}; }

std::string fill(std::string_view script_template, std::initializer_list<Fill> fills) {
  if (script_template.ends_with('\n')) script_template.remove_suffix(1);
  std::string out;
  out.reserve(script_template.size());
  std::size_t i = 0;
  while (i < script_template.size()) {
    if (script_template[i] == '$') {
      std::size_t end = i + 1;
      while (end < script_template.size() && is_name_char(script_template[end])) ++end;
      if (end > i + 1 && end < script_template.size() && script_template[end] == '$') {
        const std::string_view name = script_template.substr(i + 1, end - i - 1);
        const auto it = std::ranges::find(fills, name, &Fill::name);
        if (it != fills.end()) {
          // Inserted text is not scanned again, so a $NAME$ inside a value stays as it is.
          out += it->text;
          i = end + 1;
          continue;
        }
      }
    }
    // Only one character is copied: with A filled and B unknown, "$B$A$" still fills A.
    out += script_template[i++];
  }
  return out;
}

}  // namespace quillon::shell::script
