#include "state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <glib/gstdio.h>

#include "concat.hpp"
#include "quillon/build_settings.hpp"
#include "runtime/runtime.hpp"

namespace quillon::shell::detail {
namespace {

constexpr const char* state_file_name = "state.json";

// A state file is a few hundred bytes; one larger than this is not ours,
// and is not read whole into memory.
constexpr std::size_t max_state_bytes = 64 * 1024;

// How long after a change the state is written: a resize or a held key
// makes many changes in a row, and only the last needs to reach the disk.
constexpr guint save_delay_ms = 1000;

// The file's text, or nothing when it is missing, unreadable, too large or
// no regular file (a FIFO there would hold the start for ever).
std::optional<std::string> read_bounded(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat file = {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(max_state_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > max_state_bytes) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace

std::string state_folder() { return cat(g_get_user_state_dir(), "/", build::package_name); }

// The writes: one at a time, each of the newest text. A write takes the
// text it writes under the same lock that keeps writes apart, so an older
// text never replaces a newer one, whichever job runs first.
struct StateFile::Writer {
  std::string path;
  std::mutex mutex;
  std::optional<std::string> pending;
  bool reported = false;

  void write_pending() {
    std::lock_guard lock(mutex);
    auto text = std::exchange(pending, std::nullopt);
    if (!text) return;
    // The folder holds only this program's state: private, like the file.
    const std::string folder = state_folder();
    GError* error = nullptr;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
      error = g_error_new(G_FILE_ERROR, g_file_error_from_errno(errno), "%s", std::strerror(errno));
    } else {
      (void)g_file_set_contents_full(path.c_str(), text->data(), static_cast<gssize>(text->size()),
                                     G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
    }
    if (error != nullptr) {
      // Once per run: a full disk would otherwise say it at every change.
      if (!std::exchange(reported, true)) {
        std::fprintf(stderr, "Quillon: could not save the window state in %s: %s\n", path.c_str(), error->message);
        std::fflush(stderr);
      }
      g_error_free(error);
    }
  }
};

StateFile::StateFile(std::string path) : writer_(std::make_shared<Writer>()) {
  // Read on the main thread, once, when the first window is made: the
  // window's size must be known before it is shown, and the read is one
  // call of at most 64 KiB from the user's own folder.
  if (auto text = read_bounded(path)) state_ = saved_state::parse(*text);
  writer_->path = std::move(path);
}

StateFile::~StateFile() {
  if (timer_ != 0) g_source_remove(timer_);
}

saved_state::WindowState& StateFile::window(const std::string& label) { return state_.windows[label]; }

void StateFile::changed() {
  unsaved_ = true;
  if (timer_ != 0) return;
  timer_ = g_timeout_add(
      save_delay_ms,
      [](gpointer self) -> gboolean {
        auto* file = static_cast<StateFile*>(self);
        file->timer_ = 0;  // this source ends by returning
        file->save_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Writing is blocking I/O (the file system may wait for the disk), so it
// runs on the runtime's blocking pool, never on the main thread.
void StateFile::save_now() {
  if (!std::exchange(unsaved_, false)) return;
  {
    std::lock_guard lock(writer_->mutex);
    writer_->pending = saved_state::serialize(state_);
  }
  rt::spawn([](std::shared_ptr<Writer> writer) -> rt::Task<void> {
    // The job takes a plain pointer: the task's frame holds the writer
    // while the job runs (g++ 12 may destroy a co_await's temporary twice,
    // so the job must own nothing with a destructor).
    Writer* held = writer.get();
    (void)co_await rt::run_blocking([held] { held->write_pending(); });
  }(writer_));
}

void StateFile::flush() {
  if (timer_ != 0) g_source_remove(std::exchange(timer_, 0));
  if (!std::exchange(unsaved_, false)) return;
  {
    std::lock_guard lock(writer_->mutex);
    writer_->pending = saved_state::serialize(state_);
  }
  writer_->write_pending();
}

StateFile& state_file(App::State& state) {
  if (!state.state_file) state.state_file = std::make_shared<StateFile>(cat(state_folder(), "/", state_file_name));
  return *state.state_file;
}

}  // namespace quillon::shell::detail
