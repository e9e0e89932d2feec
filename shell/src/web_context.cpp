// The web context: website data that survives closing, restarting and
// updating the program, in folders only this user can read, and the web
// content confined by the engine's sandbox.
#include "web_context.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gobject_ptr.hpp"
#include "quillon/build_settings.hpp"
#include "shell/web_sandbox.hpp"
#include "standards/result.hpp"

namespace quillon::shell::detail {
namespace {

// The engine's cookie store (SQLite), in the data folder. Session tokens
// live there.
constexpr const char* cookie_store_name = "cookies.sqlite";
// Group and others get nothing of the folders or of the cookie store.
constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;
constexpr mode_t group_and_others = 077;

Result<void> failed(const std::string& path) { return fail(path + ": " + std::strerror(errno)); }

// Makes `path`, with any missing parent, a folder only this user can enter.
// A folder that exists with wider access is tightened: the engine made its
// folders with the umask (0755) before the program named them.
Result<void> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), private_folder_mode) != 0) return failed(path);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return failed(path);
  if ((info.st_mode & group_and_others) != 0 && chmod(path.c_str(), info.st_mode & 0700) != 0) return failed(path);
  return {};
}

// Makes the file at `path` exist, readable and writable only by this user,
// before the engine opens it. SQLite keeps the mode of a file it opens, and
// gives its journal the same.
Result<void> make_private_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, private_file_mode);
  if (fd < 0) return failed(path);
  struct stat info {};
  const bool tightened =
      fstat(fd, &info) == 0 && ((info.st_mode & group_and_others) == 0 || fchmod(fd, info.st_mode & 0700) == 0);
  const int error = errno;
  close(fd);
  errno = error;
  if (!tightened) return failed(path);
  return {};
}

// The cookie store, handed to the engine when it is about to start its
// first web process. Handing it over at once would start the engine's
// network process at once too, while the main thread still sets up the
// window; on a busy two-core machine that process's loading then delays the
// first web process (measured: 195 ms instead of 127 from the event loop to
// the web process starting). No page can ask for a cookie before a web
// process exists, and the store reaches the network process before the web
// process's first request does (both travel on the engine's one connection
// to it, in order).
struct PendingCookieStore {
  WebKitCookieManager* cookies;
  std::string path;
  gulong handler = 0;
};

void hand_over_cookie_store(WebKitWebContext* context, gpointer data) {
  auto* pending = static_cast<PendingCookieStore*>(data);
  webkit_cookie_manager_set_persistent_storage(pending->cookies, pending->path.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Frees `pending` once this emission is over.
  g_signal_handler_disconnect(context, pending->handler);
}

void say_not_kept(const std::string& error) {
  std::fprintf(stderr, "Quillon: website data cannot be kept private: %s\n", error.c_str());
}

// The website data manager with the program's own folders, named after the
// package: $XDG_DATA_HOME/<package>/ and $XDG_CACHE_HOME/<package>/. These
// are the folders the engine chose by itself before, from the program's
// name, so nothing stored then is lost; named here, they stay put when the
// executable is renamed or started another way (an AppImage). Also answers
// the cookie store's path, when the data folder is private.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(std::optional<std::string>& cookie_store) {
  const std::string package(build::package_name);
  const std::string data = std::string(g_get_user_data_dir()) + "/" + package;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + package;
  if (auto made = make_private_folder(data); !made) {
    say_not_kept(made.error());
  } else if (auto file = make_private_file(data + "/" + cookie_store_name); !file) {
    say_not_kept(file.error());
  } else {
    cookie_store = data + "/" + cookie_store_name;
  }
  if (auto made = make_private_folder(cache); !made) say_not_kept(made.error());
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context() {
  std::optional<std::string> cookie_store;
  auto manager = make_data_manager(cookie_store);
  // The engine loads no GL driver here: the launcher had libEGL read an
  // empty driver list before any thread started (the views draw without
  // the GPU, so this process needs none), and the web process gets the
  // session's list.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  // Cookies with an expiry are kept in the store and come back at the next
  // start; those without one end with the program, as in a browser.
  if (cookie_store) {
    auto* pending = new PendingCookieStore{.cookies = webkit_website_data_manager_get_cookie_manager(manager.get()),
                                           .path = std::move(*cookie_store)};
    pending->handler = g_signal_connect_data(
        context, "initialize-web-extensions", G_CALLBACK(hand_over_cookie_store), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingCookieStore*>(data); }, GConnectFlags{});
  }
  // The document-viewer cache model keeps no back/forward page cache and a
  // small memory cache: the workspace is a single-page application, so those
  // caches cost memory and save nothing.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web content process renders remote pages, so it runs confined: in
  // mount, PID and network namespaces of its own where the user's home and
  // data are out of its view. Decided before any web process starts.
  // The check's child is reaped by the main loop once it has ended.
  const auto reap = [](pid_t child) {
    g_child_watch_add(
        child, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  };
  if (auto reason = reason_to_run_unconfined(reap)) {
    std::fprintf(stderr, "%s\n", unconfined_line(*reason).c_str());
  } else {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  return GObjectPtr<WebKitWebContext>(context);
}

}  // namespace quillon::shell::detail
