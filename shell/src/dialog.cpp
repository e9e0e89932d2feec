#include "shell/dialog.hpp"

#include <thread>

#include <gtk/gtk.h>

#include "main_thread.hpp"

namespace quillon::shell {
namespace {

struct Pending {
  std::function<void(bool)> done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!pending->done) return;
  // The completion action may wait on the network or start programs; it
  // runs on a thread of its own so the main thread never waits for it.
  std::thread(std::move(pending->done), response == GTK_RESPONSE_OK).detach();
}

}  // namespace

void show_message_dialog(MessageDialog dialog, std::function<void(bool)> done) {
  detail::post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
    GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    if (dialog.cancel_label) gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    // Every answer, closing the dialog included, arrives here exactly once.
    g_signal_connect(widget, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_widget_show(widget);
  });
}

}  // namespace quillon::shell
