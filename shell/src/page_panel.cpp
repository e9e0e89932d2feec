#include "page_panel.hpp"

#include <utility>

#include "view_keys.hpp"

namespace quillon::shell::detail {
namespace {

// The panel of one window, once one has been shown; kept on the window's
// layout, which GTK destroys after the panel inside it.
struct Room {
  App::State* state;
  WebKitWebView* view;  // names the window for the button's handler
  GtkWidget* panel = nullptr;
  GtkWidget* heading = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* note = nullptr;
  GtkWidget* button = nullptr;
  PanelKind kind = PanelKind::stopped;
  PanelAction action = nullptr;
};

constexpr const char* room_key = "quillon-page-panel";

Room* find_room(WindowEntry& entry) {
  if (entry.layout == nullptr) return nullptr;
  return static_cast<Room*>(g_object_get_data(G_OBJECT(entry.layout), room_key));
}

Room& room_of(App::State& state, WindowEntry& entry) {
  if (Room* room = find_room(entry)) return *room;
  auto* room = new Room{&state, entry.web_view};
  g_object_set_data_full(G_OBJECT(entry.layout), room_key, room,
                         [](gpointer data) { delete static_cast<Room*>(data); });
  return *room;
}

// The child of the window's layout that holds the page: the view itself,
// or what wraps it (the launch page's overlay).
GtkWidget* page_area(WindowEntry& entry) {
  GtkWidget* widget = GTK_WIDGET(entry.web_view);
  while (widget != nullptr && gtk_widget_get_parent(widget) != entry.layout) widget = gtk_widget_get_parent(widget);
  return widget;
}

void on_button_clicked(GtkButton*, gpointer data) {
  auto* room = static_cast<Room*>(data);
  auto* entry = find_window(*room->state, room->view);
  if (entry != nullptr && room->action != nullptr) room->action(*entry);
}

// F5 and Ctrl+R press the button, as they reload the page.
gboolean on_panel_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* room = static_cast<Room*>(data);
  const auto action = key_action(event->keyval, static_cast<GdkModifierType>(event->state));
  if (action != KeyAction::reload && action != KeyAction::reload_bypassing_cache) return FALSE;
  if (room->button != nullptr) gtk_button_clicked(GTK_BUTTON(room->button));
  return TRUE;
}

GtkWidget* wrapped_label() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  return label;
}

void build(Room& room) {
  room.panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(room.panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(room.panel, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(room.panel, 24);
  gtk_widget_set_margin_end(room.panel, 24);

  room.heading = wrapped_label();
  atk_object_set_role(gtk_widget_get_accessible(room.heading), ATK_ROLE_HEADING);
  room.detail = wrapped_label();
  room.note = wrapped_label();
  gtk_style_context_add_class(gtk_widget_get_style_context(room.note), GTK_STYLE_CLASS_DIM_LABEL);

  room.button = gtk_button_new();
  gtk_widget_set_halign(room.button, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(room.button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect(room.button, "clicked", G_CALLBACK(on_button_clicked), &room);

  gtk_box_pack_start(GTK_BOX(room.panel), room.heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(room.panel), room.detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(room.panel), room.note, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(room.panel), room.button, FALSE, FALSE, 0);
  g_signal_connect(room.panel, "key-press-event", G_CALLBACK(on_panel_key), &room);
}

void set_note(Room& room, const std::string& note) {
  gtk_label_set_text(GTK_LABEL(room.note), note.c_str());
  gtk_widget_set_visible(room.note, !note.empty());
}

}  // namespace

void show_page_panel(App::State& state, WindowEntry& entry, PanelKind kind, const PanelText& text, PanelAction action) {
  if (entry.layout == nullptr) return;
  Room& room = room_of(state, entry);
  const bool new_panel = room.panel == nullptr;
  if (new_panel) build(room);
  room.kind = kind;
  room.action = action;
  gchar* markup = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", text.heading.c_str());
  gtk_label_set_markup(GTK_LABEL(room.heading), markup);
  g_free(markup);
  gtk_label_set_text(GTK_LABEL(room.detail), text.detail.c_str());
  gtk_button_set_label(GTK_BUTTON(room.button), text.button.c_str());
  if (!new_panel) {
    set_note(room, text.note);
    return;
  }
  // The panel in place of the page: the page's last frame would show a dead
  // or stale page as if it were alive.
  gtk_box_pack_end(GTK_BOX(entry.layout), room.panel, TRUE, TRUE, 0);
  if (GtkWidget* page = page_area(entry)) gtk_widget_hide(page);
  gtk_widget_show_all(room.panel);
  set_note(room, text.note);
  // The button takes the focus, so Enter or Space presses it at once, and a
  // screen reader reads the panel from there.
  gtk_widget_grab_focus(room.button);
}

std::optional<PanelKind> page_panel_kind(WindowEntry& entry) {
  Room* room = find_room(entry);
  if (room == nullptr || room->panel == nullptr) return std::nullopt;
  return room->kind;
}

void set_page_panel_note(WindowEntry& entry, PanelKind kind, const std::string& note) {
  Room* room = find_room(entry);
  if (room != nullptr && room->panel != nullptr && room->kind == kind) set_note(*room, note);
}

void remove_page_panel(WindowEntry& entry) {
  Room* room = find_room(entry);
  if (room == nullptr || room->panel == nullptr) return;
  gtk_widget_destroy(std::exchange(room->panel, nullptr));
  room->heading = room->detail = room->note = room->button = nullptr;
  room->action = nullptr;
  if (GtkWidget* page = page_area(entry)) gtk_widget_show(page);
  gtk_widget_grab_focus(GTK_WIDGET(entry.web_view));
}

}  // namespace quillon::shell::detail
