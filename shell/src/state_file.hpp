// The program's state file: window sizes and page zoom kept between runs,
// in the user's state folder. It is no configuration: nothing in it changes
// what the program does, only how it looks when it opens again, so a file
// that cannot be read is ignored and replaced.
#pragma once

#include <memory>
#include <string>

#include <glib.h>

#include "app_state.hpp"
#include "shell/saved_state.hpp"

namespace quillon::shell::detail {

// The file's folder: the program's own under the user's state folder
// ($XDG_STATE_HOME, by default ~/.local/state).
[[nodiscard]] std::string state_folder();

// Main thread only, apart from the writes it hands to the runtime.
class StateFile {
 public:
  // Reads the file at `path`; what cannot be read counts as no state.
  explicit StateFile(std::string path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // The state of the window `label`, to read or change; a change is saved
  // once changed() has been called.
  [[nodiscard]] saved_state::WindowState& window(const std::string& label);
  // Saves the state a little later, off the main thread: changes that come
  // in a burst (a window being resized, a zoom key held) are written once.
  void changed();
  // Writes what has changed and not been written, at once, on the calling
  // thread. For the program's end, when the event loop has stopped.
  void flush();

 private:
  struct Writer;

  void save_now();

  saved_state::SavedState state_;
  std::shared_ptr<Writer> writer_;
  guint timer_ = 0;
  bool unsaved_ = false;
};

// The program's state file, read when it is first asked for.
[[nodiscard]] StateFile& state_file(App::State& state);

}  // namespace quillon::shell::detail
