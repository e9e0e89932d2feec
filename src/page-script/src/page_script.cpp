#include "page_script/page_script.hpp"

#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/delivery.hpp"
#include "page_script_blocks.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/check_address.hpp"
#include "shell_config/names.hpp"

namespace quillon::page_script {

namespace {

using Json = nlohmann::json;

// A value written into a script as a JSON literal. Non-ASCII characters are
// escaped (so U+2028 and U+2029 cannot end a line), and so are "<" and ">",
// which occur in JSON output only inside strings. Invalid UTF-8 becomes
// U+FFFD instead of failing.
std::string script_literal(const Json& value) {
  const std::string json = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else
      out += c;
  }
  return out;
}

Json native_information(const std::optional<std::string>& auth_scheme) {
  // nlohmann::json keeps object keys in byte order, which is the order the
  // page must see.
  return Json{
      {"authScheme", auth_scheme ? Json(*auth_scheme) : Json(nullptr)},
      {"checkUrl", release::check_for_updates_url()},
      {"version", std::string(build::version)},
  };
}

// Fills the "$NAME$" placeholders of a block template in one pass, so text
// that a value brings in is never read as a placeholder itself.
std::string fill(std::string_view block, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  out.reserve(block.size());
  std::size_t i = 0;
  while (i < block.size()) {
    if (block[i] == '$') {
      const std::size_t end = block.find('$', i + 1);
      if (end != std::string_view::npos) {
        auto it = values.find(block.substr(i + 1, end - i - 1));
        if (it != values.end()) {
          out += it->second;
          i = end + 1;
          continue;
        }
      }
    }
    out += block[i++];
  }
  return out;
}

std::string_view text(const blocks::EmbeddedFile& file) { return file.data; }

}  // namespace

std::string native_information_json(const std::optional<std::string>& auth_scheme) {
  return native_information(auth_scheme).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string compose_page_script(const std::optional<std::string>& auth_scheme,
                                const std::optional<std::string>& pending_auth_script) {
  const auto lit = [](std::string_view s) { return script_literal(Json(std::string(s))); };
  std::map<std::string, std::string, std::less<>> values = {
      {"WORKSPACE_HOST", lit(build::workspace_host)},
      {"WORKSPACE_ORIGIN", lit(build::workspace_origin)},
      {"PRODUCT_DOMAIN", lit(build::product_domain)},
      {"EMBEDDED_PAGE_HOST", lit(build::embedded_page_host)},
      {"EMBEDDED_PAGE_PROTOCOL", lit(std::string(build::embedded_page_scheme) + ":")},
      {"NATIVE_INFORMATION", script_literal(native_information(auth_scheme))},
      {"INVOKE_FUNCTION", lit(config::page_invoke_function)},
      {"CLIPBOARD_READ", lit(config::commands::clipboard_read)},
      {"CLIPBOARD_WRITE", lit(config::commands::clipboard_write)},
  };
  std::string script = fill(text(blocks::native_information_js), values);
  script += '\n';
  script += fill(text(blocks::clipboard_bridge_js), values);
  if (pending_auth_script) {
    values["PRODUCT_PAGE"] = auth::product_page_condition(build::product_domain);
    values["PENDING_AUTH_SCRIPT"] = *pending_auth_script;
    script += '\n';
    script += fill(text(blocks::pending_auth_js), values);
  }
  return script;
}

}  // namespace quillon::page_script
