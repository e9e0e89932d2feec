// Names that the configuration, the window shell and the page scripts must
// spell the same way. They live here, in the lowest shell layer, so that every
// side reads them from one place.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quillon/build_settings.hpp"

namespace quillon::config {

// The private origin of the embedded pages is a build setting:
// quillon::build::embedded_page_scheme and embedded_page_host
// ("quillon/build_settings.hpp").

// The page global through which page scripts send page commands:
// `window.__QUILLON_INVOKE__(command, args)` returns a promise. The window
// shell defines it before any other page script runs.
inline constexpr std::string_view page_invoke_function = "__QUILLON_INVOKE__";

// The label of the one window, and of its web view.
inline constexpr std::string_view main_window_label = "main";

namespace commands {

// The program's own page commands, served by the command router.
inline constexpr std::string_view clipboard_read = "clipboard_read";
inline constexpr std::string_view clipboard_write = "clipboard_write";

// The window shell's core commands: small and read-only. The access policy
// grants them to own pages in the main window only.
inline constexpr std::string_view app_name = "shell_app_name";
inline constexpr std::string_view app_version = "shell_app_version";
inline constexpr std::string_view app_identifier = "shell_app_identifier";
inline constexpr std::string_view window_label = "shell_window_label";
inline constexpr std::string_view window_title = "shell_window_title";
inline constexpr std::string_view webview_url = "shell_webview_url";
inline constexpr std::array core = {app_name, app_version, app_identifier, window_label, window_title, webview_url};

}  // namespace commands
}  // namespace quillon::config
