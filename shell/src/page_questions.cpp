#include "page_questions.hpp"

#include <vector>

namespace quillon::shell::detail {
namespace {

constexpr const char* question_key = "quillon-page-question";

// Closes the page questions of `window`, each answering its page as
// dismissed.
void close_questions_of(GtkWidget* window) {
  std::vector<GtkWidget*> questions;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* toplevel = GTK_WINDOW(item->data);
    if (g_object_get_data(G_OBJECT(toplevel), question_key) != nullptr &&
        GTK_WIDGET(gtk_window_get_transient_for(toplevel)) == window) {
      questions.push_back(GTK_WIDGET(g_object_ref(toplevel)));
    }
  }
  g_list_free(toplevels);
  for (GtkWidget* question : questions) {
    gtk_widget_destroy(question);
    g_object_unref(question);
  }
}

// Every event of the display passes here on its way to GTK. A window's
// close request first closes that window's page questions, which releases
// their grab, so that GTK then delivers the request as for any window.
void on_event(GdkEvent* event, gpointer) {
  if (event->type == GDK_DELETE && event->any.window != nullptr) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(event->any.window, &owner);
    if (owner != nullptr && GTK_IS_WINDOW(owner)) close_questions_of(GTK_WIDGET(owner));
  }
  gtk_main_do_event(event);
}

}  // namespace

void show_page_question(GtkWindow* window, GtkWidget* dialog) {
  // Installed once, on the main thread, after GTK has set up its own
  // handler, which this one hands every event on to.
  static bool handling_events = false;
  if (!handling_events) {
    gdk_event_handler_set(on_event, nullptr, nullptr);
    handling_events = true;
  }
  g_object_set_data(G_OBJECT(dialog), question_key, GINT_TO_POINTER(1));
  gtk_window_set_transient_for(GTK_WINDOW(dialog), window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
}

}  // namespace quillon::shell::detail
