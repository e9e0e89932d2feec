// Page scripts made from the .js templates compiled into the program.
//
// A template marks each place the program fills with "$NAME$": a dollar
// sign, capital letters, digits and "_", and a dollar sign. A value goes in
// as a JSON literal (value()), so nothing a value carries can end the
// literal or the script around it; only script text the program wrote
// itself, a compiled-in template or a script filled from one, goes in as
// code (code()). The templates use "$" for nothing else.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::shell::script {

// What one placeholder is replaced with.
struct Fill {
  std::string_view name;  // without the dollar signs
  std::string text;
};

// `json` as a literal in a script: JSON with every character outside ASCII
// escaped (so U+2028 and U+2029 cannot end a line), and "<" and ">" too,
// which JSON holds only inside strings, so "</script>" never reaches a
// page's HTML parser. Bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string literal(const nlohmann::json& json);

// The placeholder `name` filled with literal(json).
[[nodiscard]] Fill value(std::string_view name, const nlohmann::json& json);
// The placeholder `name` filled with script text of the program's own.
[[nodiscard]] Fill code(std::string_view name, std::string_view script);

// `script_template` with every placeholder that `fills` names replaced, in
// one pass: text that a fill brings in is never read as a placeholder. A
// placeholder that no fill names stays as it is. The template's final line
// feed ends its file, not the script, and is left out.
[[nodiscard]] std::string fill(std::string_view script_template, std::initializer_list<Fill> fills);

}  // namespace quillon::shell::script
