// Native message dialogs, shown from program code (never from pages).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillon::shell {

struct MessageDialog {
  std::string title;
  std::string message;
  std::string ok_label = "OK";
  // With a cancel label the dialog asks a question; without it, it informs.
  std::optional<std::string> cancel_label;
};

// Shows an information dialog with no parent window. Callable from any
// thread; it never waits for the user. `done` runs once the dialog has been
// answered, as a job of the runtime's blocking pool (so it may block), with
// true when the OK button was chosen (closing the dialog any other way
// answers false).
void show_message_dialog(MessageDialog dialog, std::function<void(bool confirmed)> done = {});

}  // namespace quillon::shell
