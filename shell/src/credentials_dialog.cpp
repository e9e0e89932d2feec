#include "credentials_dialog.hpp"

#include <memory>
#include <string>

#include "app_state.hpp"
#include "gobject_ptr.hpp"
#include "page_questions.hpp"
#include "shell/bridge.hpp"
#include "shell/credentials_question.hpp"
#include "state_signals.hpp"

namespace quillon::shell::detail {
namespace {

namespace q = dialogs;

// One request while its dialog is shown.
struct Asking {
  WebKitAuthenticationRequest* request;
  GtkEntry* name = nullptr;
  GtkEntry* password = nullptr;
  // The request has its answer, or the engine withdrew it.
  bool settled = false;
  gulong withdrawn_handler = 0;

  explicit Asking(WebKitAuthenticationRequest* asked) : request(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(asked))) {}
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
  // The dialog has gone. A request it did not answer (the window closed
  // under it) is cancelled, so that the engine never waits for it.
  ~Asking() {
    if (withdrawn_handler != 0) g_signal_handler_disconnect(request, withdrawn_handler);
    if (!settled) webkit_authentication_request_cancel(request);
    g_object_unref(request);
  }
};

q::CredentialsRequest describe(WebKitAuthenticationRequest* request) {
  q::CredentialsRequest described;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    const char* protocol = webkit_security_origin_get_protocol(origin);
    described.scheme = protocol != nullptr ? protocol : "";
    webkit_security_origin_unref(origin);
  }
  const char* host = webkit_authentication_request_get_host(request);
  described.host = host != nullptr ? host : "";
  described.port = webkit_authentication_request_get_port(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  described.realm = realm != nullptr ? realm : "";
  described.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  described.retry = webkit_authentication_request_is_retry(request) != FALSE;
  return described;
}

void on_response(GtkDialog* widget, gint response, gpointer data) {
  auto& asking = *static_cast<Asking*>(data);
  asking.settled = true;
  if (response == GTK_RESPONSE_OK) {
    WebKitCredential* credential =
        webkit_credential_new(gtk_entry_get_text(asking.name), gtk_entry_get_text(asking.password),
                              WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(asking.request, credential);
    webkit_credential_free(credential);
  } else {
    // Going on without credentials shows what the server sent with its
    // refusal, as a browser does; cancelling would leave an empty view.
    webkit_authentication_request_authenticate(asking.request, nullptr);
  }
  gtk_entry_set_text(asking.password, "");
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// The engine withdrew the question (the page stopped loading, say): the
// dialog goes without an answer.
void on_withdrawn(WebKitAuthenticationRequest*, gpointer widget) {
  auto* asking = static_cast<Asking*>(g_object_get_data(G_OBJECT(widget), "quillon-credentials"));
  if (asking != nullptr) asking->settled = true;
  gtk_widget_destroy(GTK_WIDGET(widget));
}

GtkWidget* wrapped_label(const std::string& text, bool heading) {
  GtkWidget* label = gtk_label_new(nullptr);
  if (heading) {
    GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", text.c_str()));
    gtk_label_set_markup(GTK_LABEL(label), markup.get());
  } else {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// A field with its label in front of it, which names it for screen readers
// and gives it its access key.
GtkEntry* add_field(GtkGrid* grid, int row, const char* label_text) {
  std::string mnemonic = "_";
  mnemonic += label_text;
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return GTK_ENTRY(entry);
}

void ask(WindowEntry& window, WebKitAuthenticationRequest* request) {
  const char* top_url = webkit_web_view_get_uri(window.web_view);
  const auto question =
      q::credentials_question(describe(request), top_url != nullptr ? bridge::origin_of(top_url) : std::nullopt);

  GtkWidget* widget = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(widget), q::credentials_title);
  gtk_window_set_resizable(GTK_WINDOW(widget), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(widget));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  gtk_container_add(GTK_CONTAINER(content), wrapped_label(question.heading, /*heading=*/true));
  for (const auto& detail : question.details) {
    gtk_container_add(GTK_CONTAINER(content), wrapped_label(detail, /*heading=*/false));
  }

  auto asking = std::make_unique<Asking>(request);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_widget_set_margin_top(grid, 6);
  asking->name = add_field(GTK_GRID(grid), 0, q::credentials_name_label);
  asking->password = add_field(GTK_GRID(grid), 1, q::credentials_password_label);
  gtk_entry_set_visibility(asking->password, FALSE);
  gtk_entry_set_input_purpose(asking->password, GTK_INPUT_PURPOSE_PASSWORD);
  gtk_container_add(GTK_CONTAINER(content), grid);
  gtk_widget_show_all(content);

  // A name the engine already knows for this server is filled in.
  if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
    const char* known = webkit_credential_get_username(proposed);
    if (known != nullptr) gtk_entry_set_text(asking->name, known);
    webkit_credential_free(proposed);
  }
  gtk_widget_grab_focus(GTK_WIDGET(gtk_entry_get_text_length(asking->name) > 0 ? asking->password : asking->name));

  gtk_dialog_add_button(GTK_DIALOG(widget), q::credentials_cancel_label, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), q::credentials_confirm_label, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

  // The dialog's lifetime holds the request: every way it goes ends in the
  // data's destruction, which settles a request left unanswered.
  asking->withdrawn_handler = g_signal_connect(request, "cancelled", G_CALLBACK(on_withdrawn), widget);
  auto* data = asking.release();
  g_object_set_data_full(G_OBJECT(widget), "quillon-credentials", data,
                         [](gpointer p) { delete static_cast<Asking*>(p); });
  g_signal_connect(widget, "response", G_CALLBACK(on_response), data);
  show_page_question(window.window, widget);
}

gboolean on_authenticate(WebKitWebView* web_view, WebKitAuthenticationRequest* request, gpointer data) {
  auto* window = find_window(*static_cast<App::State*>(data), web_view);
  if (window == nullptr) return FALSE;
  switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED:
      // No name and password answers these: the engine handles them.
      return FALSE;
    default:
      ask(*window, request);
      return TRUE;
  }
}

}  // namespace

void answer_credentials_requests(App::State& state, WebKitWebView* web_view) {
  connect_holding_state(web_view, "authenticate", G_CALLBACK(on_authenticate), state);
}

}  // namespace quillon::shell::detail
