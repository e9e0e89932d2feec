#include "notices.hpp"

#include <utility>

namespace quillon::shell::detail {
namespace {

constexpr const char* notice_tag = "quillon-notice";
constexpr const char* close_label = "Close";

struct Buttons {
  std::vector<NoticeButton> buttons;
  // The window's page, which takes the keyboard back from a closing notice.
  GtkWidget* page;
};

void on_response(GtkInfoBar* bar, gint response, gpointer data) {
  auto* held = static_cast<Buttons*>(data);
  // Closing first: the button's work may show another notice.
  std::function<void()> pressed;
  if (response >= 0 && static_cast<std::size_t>(response) < held->buttons.size()) {
    pressed = held->buttons[static_cast<std::size_t>(response)].pressed;
  }
  // A notice closed with its own button had the focus; GTK would leave the
  // window with none, and the user's next keys would go nowhere.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(bar))));
  const bool had_focus = focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(bar));
  GtkWidget* page = held->page;
  gtk_widget_destroy(GTK_WIDGET(bar));
  if (had_focus) gtk_widget_grab_focus(page);
  if (pressed) pressed();
}

// The window's notices, oldest first.
std::vector<GtkWidget*> notices_of(WindowEntry& entry) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(entry.layout));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (g_object_get_data(G_OBJECT(child->data), notice_tag) != nullptr) out.push_back(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return out;
}

}  // namespace

void show_notice(WindowEntry& entry, const std::string& text, std::vector<NoticeButton> buttons, bool error) {
  if (entry.layout == nullptr) return;
  auto existing = notices_of(entry);
  for (std::size_t i = 0; i + max_notices <= existing.size(); ++i) gtk_widget_destroy(existing[i]);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), buttons[i].label.c_str(), static_cast<gint>(i));
  }
  // The close button, with a name a screen reader can say (the info bar's
  // own close button has none). Escape answers it too.
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, close_label);
  atk_object_set_name(gtk_widget_get_accessible(close), close_label);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), close, GTK_RESPONSE_CLOSE);
  auto* held = new Buttons{std::move(buttons), GTK_WIDGET(entry.web_view)};
  g_object_set_data_full(G_OBJECT(bar), notice_tag, held, [](gpointer data) { delete static_cast<Buttons*>(data); });
  g_signal_connect(bar, "response", G_CALLBACK(on_response), held);

  // Packed from the top after the menu bar and any earlier notice, above
  // the page, which is packed from the bottom.
  gtk_box_pack_start(GTK_BOX(entry.layout), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

}  // namespace quillon::shell::detail
