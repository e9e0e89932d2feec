#include "page_dialogs.hpp"

#include <memory>
#include <string>

#include "app_state.hpp"

namespace quillon::shell::detail {
namespace {

// Texts of the question a page may ask when it is about to be left. As
// browsers do, the page's own text is not shown: a page could otherwise
// word the question to mislead.
constexpr const char* leave_question = "Leave this page?";
constexpr const char* leave_detail = "Changes you made may not be saved.";
constexpr const char* leave_label = "Leave";
constexpr const char* stay_label = "Stay";

// One page dialog while it is shown: the engine's dialog, kept until the
// page has its answer, and the prompt's entry.
struct Shown {
  WebKitScriptDialog* dialog;
  GtkEntry* entry = nullptr;

  explicit Shown(WebKitScriptDialog* shown) : dialog(webkit_script_dialog_ref(shown)) {}
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  // Every way the dialog goes (an answer, or the window closing under it)
  // ends here, so the page always gets an answer and never waits forever.
  ~Shown() {
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
};

void answer(Shown& shown, gint response) {
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(shown.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(shown.dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the page's prompt returns null, as on cancel.
      if (accepted) webkit_script_dialog_prompt_set_text(shown.dialog, gtk_entry_get_text(shown.entry));
      break;
  }
}

void on_response(GtkDialog* widget, gint response, gpointer data) {
  answer(*static_cast<Shown*>(data), response);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// The first label of the dialog's message area: the page's message.
GtkWidget* message_label(GtkMessageDialog* widget) {
  GtkWidget* area = gtk_message_dialog_get_message_area(widget);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* label = nullptr;
  for (GList* child = children; child != nullptr && label == nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data)) label = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return label;
}

// The prompt's text field, under the message, labelled by it for screen
// readers; Enter in it answers OK.
GtkEntry* add_entry(GtkMessageDialog* widget, const char* default_text) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), default_text != nullptr ? default_text : "");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(widget)), entry);
  if (GtkWidget* label = message_label(widget)) {
    AtkObject* entry_accessible = gtk_widget_get_accessible(entry);
    AtkObject* label_accessible = gtk_widget_get_accessible(label);
    atk_object_add_relationship(entry_accessible, ATK_RELATION_LABELLED_BY, label_accessible);
    atk_object_add_relationship(label_accessible, ATK_RELATION_LABEL_FOR, entry_accessible);
  }
  gtk_widget_show(entry);
  gtk_widget_grab_focus(entry);
  return GTK_ENTRY(entry);
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = find_window(*state, web_view);
  if (!entry) return FALSE;
  show_page_dialog(entry->window, dialog);
  return TRUE;
}

}  // namespace

void answer_page_dialogs(App::State& state, WebKitWebView* web_view) {
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(on_script_dialog), &state);
}

void show_page_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const bool informs = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = leaving ? leave_question : webkit_script_dialog_get_message(dialog);

  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      informs ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message != nullptr ? message : "");
  if (leaving) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", leave_detail);
  const char* title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
  gtk_window_set_title(GTK_WINDOW(widget), title != nullptr ? title : "");

  auto shown = std::make_unique<Shown>(dialog);
  if (!informs) {
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? stay_label : "Cancel", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? leave_label : "OK", GTK_RESPONSE_OK);
  // Leaving loses work, so Enter keeps the page; otherwise Enter is OK.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    shown->entry = add_entry(GTK_MESSAGE_DIALOG(widget), webkit_script_dialog_prompt_get_default_text(dialog));
  }

  // The dialog's lifetime carries the page's answer: the response handler
  // sets it, and the data's destruction with the widget gives it to the page.
  auto* data = shown.release();
  g_object_set_data_full(G_OBJECT(widget), "quillon-page-dialog", data,
                         [](gpointer p) { delete static_cast<Shown*>(p); });
  g_signal_connect(widget, "response", G_CALLBACK(on_response), data);
  gtk_widget_show(widget);
}

}  // namespace quillon::shell::detail
