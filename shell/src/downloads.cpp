// Where a download goes and what the user is told about it.
//
// The web engine's network process writes the file: first into the
// destination's name with ".wkdownload" added, which it renames to the
// destination when the transfer is complete and deletes when it fails. Left
// to itself, the engine saves under the server's name in the download
// folder (the home folder when none is set), and fails when that name is
// taken, deleting the user's file that had it. So the program chooses the
// destination: the name made safe, and a number added until the name is
// free. It reserves the name by creating the empty file itself, exclusively,
// and lets the engine replace that file and no other.
#include "downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "concat.hpp"
#include "main_thread_ref.hpp"
#include "notices.hpp"
#include "runtime/runtime.hpp"
#include "shell/download_names.hpp"
#include "shell/opener.hpp"

namespace quillon::shell::detail {
namespace {

// The engine's temporary file beside the destination, while it downloads.
constexpr std::string_view engine_suffix = ".wkdownload";
// The most numbers tried after the name itself: "report (1).pdf" to
// "report (999).pdf". A folder that holds all of them is not usable.
constexpr unsigned max_number = 999;

constexpr const char* record_key = "quillon-download";

// The destination the program created for one download.
struct Reserved {
  std::string path;
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
};

// One download, from its start until the engine lets go of it.
struct Download {
  App::State* state;
  std::string name;
  std::optional<Reserved> reserved;
  // Why the program itself cancelled the download, when it did.
  std::string failure;
  bool failed = false;
};

Download* record_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), record_key));
}

// Blocking. The user's download folder, made when it does not exist yet.
Result<std::string> download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = configured != nullptr && *configured != '\0' ? configured : cat(g_get_home_dir(), "/Downloads");
  // Made private: what the workspace sends may be a customer's.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail(cat("The folder ", folder, " cannot be made: ", std::strerror(errno)));
  }
  return folder;
}

// Blocking. Creates the first free name of `name`'s numbered names in the
// download folder, empty; a name is free when neither it nor the engine's
// temporary name beside it exists.
Result<Reserved> reserve(const std::string& name) {
  Reserved out;
  out.folder = QUILLON_TRY(download_folder());
  for (unsigned n = 0; n <= max_number; ++n) {
    std::string path = cat(out.folder, "/", downloads::numbered_name(name, n));
    struct stat taken = {};
    if (::lstat(cat(path, engine_suffix).c_str(), &taken) == 0) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(cat("The file cannot be created in ", out.folder, ": ", std::strerror(errno)));
    }
    struct stat made = {};
    const int stat_result = ::fstat(fd, &made);
    ::close(fd);
    if (stat_result != 0) return fail(cat("The file cannot be created in ", out.folder, ": ", std::strerror(errno)));
    out.path = std::move(path);
    out.device = made.st_dev;
    out.inode = made.st_ino;
    return out;
  }
  return fail(cat("Every name from “", name, "” to “", downloads::numbered_name(name, max_number), "” is taken in ",
                  out.folder));
}

// Blocking. Removes the reserved file if it is still the empty one the
// program made: the engine never wrote to it.
void remove_unused(const Reserved& reserved) {
  struct stat now = {};
  if (::lstat(reserved.path.c_str(), &now) != 0) return;
  if (now.st_dev == reserved.device && now.st_ino == reserved.inode && now.st_size == 0) {
    ::unlink(reserved.path.c_str());
  }
}

rt::Task<void> remove_unused_later(Reserved reserved) {
  const Reserved* held = &reserved;
  (void)co_await rt::run_blocking([held] { remove_unused(*held); });
}

// The window to tell about a download: the one whose page started it, else
// the first.
WindowEntry* window_for(App::State& state, WebKitDownload* download) {
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (auto* entry = find_window(state, view)) return entry;
  }
  return state.windows.empty() ? nullptr : state.windows.front().get();
}

// Opens a file or folder with the desktop's default program, the way links
// are opened; a failure is told in the window of the notice.
NoticeButton open_button(App::State& state, const WindowEntry& window, const char* label, const std::string& path,
                         std::string shown) {
  return NoticeButton{label, [&state, window_label = window.label, path, shown = std::move(shown)] {
                        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
                        auto opened = uri ? open_url(uri.get()) : fail("its name cannot be made into an address");
                        if (opened) return;
                        if (auto* entry = find_window(state, window_label)) {
                          show_notice(*entry, cat("“", shown, "” could not be opened: ", opened.error()), {},
                                      /*error=*/true);
                        }
                      }};
}

// Says `text` in the download's window, with the buttons `buttons` makes for
// it, or on standard error when no window is open.
void tell(App::State& state, WebKitDownload* download, const std::string& text, bool error,
          const std::function<std::vector<NoticeButton>(const WindowEntry&)>& buttons = nullptr) {
  if (auto* entry = window_for(state, download)) {
    show_notice(*entry, text, buttons ? buttons(*entry) : std::vector<NoticeButton>{}, error);
  } else {
    std::fprintf(stderr, "Quillon: %s\n", text.c_str());
    std::fflush(stderr);
  }
}

// On the main thread, with the reserved destination or why there is none.
void settle(WebKitDownload* download, Result<Reserved> reserved) {
  Download* record = record_of(download);
  if (!reserved) {
    record->failure = reserved.error();
    webkit_download_cancel(download);
    return;
  }
  record->reserved = std::move(*reserved);
  if (record->failed) {
    rt::spawn(remove_unused_later(*record->reserved));
    return;
  }
  GCharPtr uri(g_filename_to_uri(record->reserved->path.c_str(), nullptr, nullptr));
  // The engine may replace the reserved file, which the program made for
  // it; it still refuses to replace any other.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
}

// The folder is looked into and written on the blocking pool; the engine
// holds the download until the destination is set.
rt::Task<void> choose_destination(MainThreadRef<WebKitDownload> download, std::string name) {
  const std::string* wanted = &name;
  Result<Reserved> reserved = co_await rt::run_blocking([wanted] { return reserve(*wanted); });
  WebKitDownload* target = download.get();
  Result<Reserved>* outcome = &reserved;
  co_await rt::run_on_main([target, outcome] { settle(target, std::move(*outcome)); });
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Download* record = record_of(download);
  record->name = downloads::safe_name(suggested != nullptr ? suggested : "");
  rt::spawn(choose_destination(hold_for_main(download), record->name));
  return TRUE;  // the destination follows; the engine waits for it
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Download* record = record_of(download);
  record->failed = true;
  if (record->reserved) rt::spawn(remove_unused_later(*record->reserved));
  const std::string reason = !record->failure.empty() ? record->failure : std::string(error->message);
  // The name it was saved under, or the one it would have had; a download
  // that failed before its name was known is named by its address.
  GCharPtr reserved_name(record->reserved ? g_path_get_basename(record->reserved->path.c_str()) : nullptr);
  std::string name = reserved_name ? reserved_name.get() : record->name;
  if (name.empty()) name = webkit_uri_request_get_uri(webkit_download_get_request(download));
  tell(*record->state, download, cat("“", name, "” could not be downloaded: ", reason), /*error=*/true);
}

// The engine ends every download here, a failed one too, after "failed".
void on_finished(WebKitDownload* download, gpointer) {
  Download* record = record_of(download);
  if (record->failed || !record->reserved) return;
  const Reserved& saved = *record->reserved;
  GCharPtr name(g_path_get_basename(saved.path.c_str()));
  GCharPtr folder_name(g_filename_display_basename(saved.folder.c_str()));
  App::State& state = *record->state;
  tell(state, download, cat("“", name.get(), "” was saved in ", folder_name.get(), "."), /*error=*/false,
       [&](const WindowEntry& window) {
         return std::vector<NoticeButton>{
             open_button(state, window, "Open", saved.path, name.get()),
             open_button(state, window, "Show in Folder", saved.folder, folder_name.get())};
       });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* record = new Download{static_cast<App::State*>(data)};
  g_object_set_data_full(G_OBJECT(download), record_key, record, [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(App::State& state) {
  g_signal_connect(state.web_context.get(), "download-started", G_CALLBACK(on_download_started), &state);
}

}  // namespace quillon::shell::detail
