#include "shell/dialog.hpp"

#include <gtk/gtk.h>

#include "runtime/runtime.hpp"

namespace quillon::shell {
namespace {

struct Pending {
  std::function<void(bool)> done;
};

// The completion action may wait on the network, the bus or started
// programs, so it runs as a job of the runtime's blocking pool: the main
// thread never waits for it, and the runtime's shutdown waits for it to end.
// The job captures a plain pointer into this frame, which outlives it.
rt::Task<void> complete(std::function<void(bool)> done, bool confirmed) {
  std::function<void(bool)>* action = &done;
  (void)co_await rt::run_blocking([action, confirmed] { (*action)(confirmed); });
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!pending->done) return;
  rt::spawn(complete(std::move(pending->done), response == GTK_RESPONSE_OK));
}

}  // namespace

void show_message_dialog(MessageDialog dialog, std::function<void(bool)> done) {
  rt::post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
    GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    if (dialog.cancel_label)
      gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    // Every answer, closing the dialog included, arrives here exactly once.
    g_signal_connect(widget, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_widget_show(widget);
  });
}

}  // namespace quillon::shell
