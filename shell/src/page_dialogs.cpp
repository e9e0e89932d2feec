#include "page_dialogs.hpp"

#include <memory>
#include <string>

#include "app_state.hpp"
#include "page_questions.hpp"
#include "shell/bridge.hpp"
#include "state_signals.hpp"

namespace quillon::shell::detail {
namespace {

using Clock = dialogs::DialogFlood::Clock;

// Texts of the question a page may ask when it is about to be left. As
// browsers do, the page's own text is not shown: a page could otherwise
// word the question to mislead.
constexpr const char* leave_question = "Leave this page?";
constexpr const char* leave_detail = "Changes you made may not be saved.";
constexpr const char* leave_label = "Leave";
constexpr const char* stay_label = "Stay";

// The way out of a page that asks again and again.
constexpr const char* stop_label = "Don't show more dialogs from this page";

// One page dialog while it is shown: the engine's dialog, kept until the
// page has its answer, the prompt's entry, the check box that stops more,
// and the window whose page asked.
struct Shown {
  WebKitScriptDialog* dialog;
  App::State* state;
  WebKitWebView* web_view;
  // The leave-page question is the user's own doing: it is not one of the
  // page's dialogs that could come in a run.
  bool counted = true;
  GtkEntry* entry = nullptr;
  GtkToggleButton* stop = nullptr;

  Shown(WebKitScriptDialog* shown, App::State& app, WebKitWebView* view)
      : dialog(webkit_script_dialog_ref(shown)), state(&app), web_view(view) {}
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
  auto& shown = *static_cast<Shown*>(data);
  answer(shown, response);
  if (shown.counted) {
    if (auto* entry = find_window(*shown.state, shown.web_view)) {
      const bool stop_more = shown.stop != nullptr && gtk_toggle_button_get_active(shown.stop);
      entry->page_dialogs.flood.answered(Clock::now(), stop_more);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// The label of the dialog's message area that shows the page's message:
// the first, or the second when a line saying who asks comes first.
GtkWidget* message_label(GtkMessageDialog* widget, bool after_asker) {
  GtkWidget* area = gtk_message_dialog_get_message_area(widget);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* label = nullptr;
  int skip = after_asker ? 1 : 0;
  for (GList* child = children; child != nullptr && label == nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data) && skip-- == 0) label = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return label;
}

// The prompt's text field, under the message, labelled by it for screen
// readers; Enter in it answers OK.
GtkEntry* add_entry(GtkMessageDialog* widget, const char* default_text, bool after_asker) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), default_text != nullptr ? default_text : "");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(widget)), entry);
  if (GtkWidget* label = message_label(widget, after_asker)) {
    AtkObject* entry_accessible = gtk_widget_get_accessible(entry);
    AtkObject* label_accessible = gtk_widget_get_accessible(label);
    atk_object_add_relationship(entry_accessible, ATK_RELATION_LABELLED_BY, label_accessible);
    atk_object_add_relationship(label_accessible, ATK_RELATION_LABEL_FOR, entry_accessible);
  }
  gtk_widget_show(entry);
  gtk_widget_grab_focus(entry);
  return GTK_ENTRY(entry);
}

GtkToggleButton* add_stop(GtkMessageDialog* widget) {
  GtkWidget* stop = gtk_check_button_new_with_label(stop_label);
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(widget)), stop);
  gtk_widget_show(stop);
  return GTK_TOGGLE_BUTTON(stop);
}

// A dialog of a page whose dialogs the user stopped: the page gets what a
// dismissed dialog gives (nothing, false, null) when the handler returns.
void answer_at_once(WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = find_window(*state, web_view);
  if (!entry) return FALSE;
  show_page_dialog(*state, *entry, dialog);
  return TRUE;
}

// A new page in the window: its dialogs show again, and the tickets of the
// last page are void.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* entry = find_window(*static_cast<App::State*>(data), web_view);
  if (entry == nullptr) return;
  entry->page_dialogs.flood.navigated();
  entry->page_dialogs.tickets.clear();
}

}  // namespace

void answer_page_dialogs(App::State& state, WebKitWebView* web_view) {
  connect_holding_state(web_view, "script-dialog", G_CALLBACK(on_script_dialog), state);
  connect_holding_state(web_view, "load-changed", G_CALLBACK(on_load_changed), state);
}

std::optional<std::string> issue_dialog_ticket(App::State& state, WebKitWebView* web_view, std::string origin) {
  auto* entry = web_view != nullptr ? find_window(state, web_view) : nullptr;
  if (entry == nullptr) return std::nullopt;
  return entry->page_dialogs.tickets.issue(std::move(origin));
}

void show_page_dialog(App::State& state, WindowEntry& window, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const bool informs = type == WEBKIT_SCRIPT_DIALOG_ALERT;

  // Who asks, and whether the user has stopped this page's dialogs.
  std::string message = leave_question;
  std::optional<std::string> asker;
  auto flood = dialogs::DialogFlood::Next::ask;
  if (!leaving) {
    const char* asked = webkit_script_dialog_get_message(dialog);
    auto redeemed = window.page_dialogs.tickets.redeem(asked != nullptr ? asked : "");
    flood = window.page_dialogs.flood.asked(Clock::now());
    if (flood == dialogs::DialogFlood::Next::answer_at_once) return answer_at_once(dialog);
    const char* top_url = webkit_web_view_get_uri(window.web_view);
    const auto top_origin = top_url != nullptr ? bridge::origin_of(top_url) : std::nullopt;
    asker = dialogs::asker_line(top_origin, redeemed.origin);
    message = std::move(redeemed.message);
  }

  GtkWidget* widget =
      gtk_message_dialog_new(window.window, GtkDialogFlags{}, informs ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", asker ? asker->c_str() : message.c_str());
  if (leaving) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", leave_detail);
  } else if (asker) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", message.c_str());
  }
  const char* title = gtk_window_get_title(window.window);
  gtk_window_set_title(GTK_WINDOW(widget), title != nullptr ? title : "");

  auto shown = std::make_unique<Shown>(dialog, state, window.web_view);
  shown->counted = !leaving;
  if (!informs) {
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? stay_label : "Cancel", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? leave_label : "OK", GTK_RESPONSE_OK);
  // Leaving loses work, so Enter keeps the page; otherwise Enter is OK.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    shown->entry =
        add_entry(GTK_MESSAGE_DIALOG(widget), webkit_script_dialog_prompt_get_default_text(dialog), asker.has_value());
  }
  if (flood == dialogs::DialogFlood::Next::ask_offering_stop) shown->stop = add_stop(GTK_MESSAGE_DIALOG(widget));

  // The dialog's lifetime carries the page's answer: the response handler
  // sets it, and the data's destruction with the widget gives it to the page.
  auto* data = shown.release();
  g_object_set_data_full(G_OBJECT(widget), "quillon-page-dialog", data,
                         [](gpointer p) { delete static_cast<Shown*>(p); });
  g_signal_connect(widget, "response", G_CALLBACK(on_response), data);
  show_page_question(window.window, widget);
}

}  // namespace quillon::shell::detail
