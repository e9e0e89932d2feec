/*
 * Builds the page script by filling JavaScript templates with build settings, shared command names
 * and the caller's sign-in data, then joining the results into one string. Placeholders are filled
 * in two ways: script::value for data, which becomes a literal, and script::code for JavaScript
 * that must stay executable. Nothing is kept between calls, so a changed scheme or pending script
 * needs a new composition.
 */
#include "page_script/page_script.hpp"

#include <nlohmann/json.hpp>

#include "auth/delivery.hpp"
#include "desktop_clipboard/desktop_clipboard.hpp"
#include "page_script_files.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/check_address.hpp"
#include "shell/script_template.hpp"
#include "shell_config/names.hpp"

namespace quillon::page_script {

namespace {

using Json = nlohmann::json;
namespace script = shell::script;

// A missing scheme still yields the key, as null, while an empty but present string yields "".
// Both arms are wrapped in Json because the conditional needs one common type.
Json native_information(const std::optional<std::string>& auth_scheme) {
  // nlohmann::json keeps object keys in byte order, which is the order the
  // page must see.
  return Json{
      {"authScheme", auth_scheme ? Json(*auth_scheme) : Json(nullptr)},
      {"checkUrl", release::check_for_updates_url()},
      {"version", std::string(build::version)},
  };
}

}  // namespace

std::string compose_page_script(const std::optional<std::string>& auth_scheme,
                                const std::optional<std::string>& pending_auth_script) {
  // The appended colon gives the form that a page's location.protocol has: "https" becomes
  // "https:".
  std::string composed =
      script::fill(script_files::native_information_js.data,
                   {
                       script::value("WORKSPACE_HOST", build::workspace_host),
                       script::code("PRODUCT_HOST", auth::product_host_function(build::product_domain)),
                       script::value("EMBEDDED_PAGE_HOST", build::embedded_page_host),
                       script::value("EMBEDDED_PAGE_PROTOCOL", std::string(build::embedded_page_scheme) + ":"),
                       script::value("NATIVE_INFORMATION", native_information(auth_scheme)),
                   });
  // The line break keeps a trailing line comment in one block from swallowing the start of the
  // next.
  composed += '\n';
  composed += script::fill(script_files::clipboard_bridge_js.data,
                           {
                               script::value("WORKSPACE_ORIGIN", build::workspace_origin),
                               script::value("INVOKE_FUNCTION", config::page_invoke_function),
                               script::value("CLIPBOARD_READ", config::commands::clipboard_read),
                               script::value("CLIPBOARD_WRITE", config::commands::clipboard_write),
                               script::value("MAX_PNG_BASE64_CHARS", clipboard::max_png_base64_chars),
                           });
  // Presence decides here, not content: an empty pending script still adds its block.
  if (pending_auth_script) {
    composed += '\n';
    composed += script::fill(script_files::pending_auth_js.data,
                             {
                                 script::code("PRODUCT_PAGE", auth::product_page_condition(build::product_domain)),
                                 script::code("PENDING_AUTH_SCRIPT", *pending_auth_script),
                             });
  }
  return composed;
}

}  // namespace quillon::page_script
