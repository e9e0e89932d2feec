// A small window that follows one long piece of work: a heading, a progress
// bar, a line of detail and one button that cancels the work. It is a
// window of its own, modal to nothing, so the rest of the program stays
// usable while it is open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillon::shell {

struct ProgressState {
  std::string heading;
  std::string detail;
  // How much is done, 0 to 1. Nothing: the bar pulses, and its accessible
  // carries the "indeterminate" state.
  std::optional<double> fraction;
  // When false the button is insensitive and the window cannot be closed:
  // the work cannot be stopped now, and the window is all the user has to
  // watch it.
  bool cancellable = true;
};

class ProgressWindow {
 public:
  // Opens the window, titled `title`, with one button `cancel_label`. Any
  // thread; it never waits for the main thread. `cancel` runs once, on the
  // main thread, when the user presses the button, presses Escape or closes
  // the window while the work can be cancelled; the button then turns
  // insensitive and the window stays until close().
  [[nodiscard]] static ProgressWindow open(std::string title, std::string cancel_label, ProgressState state,
                                           std::function<void()> cancel);

  ProgressWindow(ProgressWindow&&) noexcept = default;
  // Closes the window this one held.
  ProgressWindow& operator=(ProgressWindow&& other) noexcept;
  // Closes the window.
  ~ProgressWindow();

  // Any thread. Calls take effect on the main thread in the order they are
  // made, in turn with everything else posted there (message dialogs too).
  void show(ProgressState state) const;
  // Destroys the window; later calls do nothing.
  void close() const;

  struct Shared;

 private:
  explicit ProgressWindow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillon::shell
