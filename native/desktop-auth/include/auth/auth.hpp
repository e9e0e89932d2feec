// The sign-in hand-off as the application uses it: recording the scheme
// URLs that launches carry (this process's own and those handed over), the
// cold-start script for a callback this launch carried, the scheme's
// registration with the desktop and the wait for it on the way out,
// delivery into the main window, and opening the sign-in start page in the
// system browser.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "auth/callback.hpp"
#include "auth/registration.hpp"
#include "shell/app.hpp"
#include "standards/url.hpp"

namespace quillon::auth {

// The sign-in URL scheme of the configuration, or nothing.
[[nodiscard]] std::optional<std::string> scheme(const shell::App& app);

// Records the URL that a launch names, when its arguments (program path
// first) name exactly one URL of a configured scheme; otherwise leaves the
// record as it is. Used for this process's own arguments at start and for
// every launch handed over later.
void record_launch(const shell::App& app, std::span<const std::string> argv);

// Serves a launch handed over by a later process: records its URL, which
// delivers a sign-in callback, then brings the main window to the front.
// Runs on the bus service's thread.
void on_hand_over(const shell::App& app, std::span<const std::string> argv);

// Installs the listener that delivers callbacks of later launches, and
// gives the cold-start script when this launch itself carried a callback.
// Main thread, before the main window exists; never fails.
[[nodiscard]] std::optional<std::string> setup(const shell::App& app);

// Registers the configured schemes with the desktop (register_scheme, one
// after the other) in the background, and returns at once: nothing waits
// for it. A failure prints "Could not register Quillon deep-link scheme:
// <reason>" to standard error. Runs once per process: called once the main
// window's start is over (the workspace has loaded, or 5 s have passed), so
// that the desktop's programs do not compete with the web engine's start,
// and again on the way out, where it starts the registration only if the
// window was closed before that.
void register_with_desktop(const shell::App& app);

// How long the program, on its way out, waits for the registration: both
// desktop programs up to their time limits, and a moment for the entry.
inline constexpr std::chrono::seconds registration_exit_wait = 2 * desktop_tool_limit + std::chrono::seconds(5);

// On the way out: waits until a registration that has started has ended, at
// most registration_exit_wait, or until `interrupted` is stopped. Without
// one it returns at once.
void wait_for_registration(std::stop_token interrupted);

// Raises the main window and hands `pending` to its page when that page is
// on a product host. Any thread.
void deliver(const shell::App& app, PendingAuth pending);

// Opens a sign-in start page in the system browser without waiting for it.
// When no browser can be started, the page is told "browser-open-failed"
// and the reason goes to standard error.
void open_in_system_browser(const shell::App& app, const url::Url& url);

}  // namespace quillon::auth
