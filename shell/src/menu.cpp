// The application menu: the default submenus and the menu bar of a window.
#include "shell/menu.hpp"

#include <set>
#include "concat.hpp"

#include "app_state.hpp"
#include "runtime/runtime.hpp"

namespace quillon::shell {

// Turns a Menu, a plain list of submenus, into GTK widgets and routes each click to its effect.
// App::set_menu checks the whole menu first, then stores it in the shared state and has
// build_menu_bar make a separate bar for each open window. Every clickable item carries a small
// heap record that its "activate" handler receives: standard items act on the window they belong
// to, custom items pass their id to the program's menu handler. The records are freed with the
// signal connections that hold them.
Menu Menu::default_menu() {
  using enum StandardItem;
  Menu menu;
  menu.submenus.push_back({"Edit", true, {undo, redo, Separator{}, cut, copy, paste, select_all}});
  menu.submenus.push_back({"Window", true, {minimize, maximize, Separator{}, close_window}});
  menu.submenus.push_back({"Help", true, {about}});
  return menu;
}

// Returns the menu itself, so that calls can be chained; submenus appear in the bar in the order
// they were added.
Menu& Menu::append(Submenu submenu) {
  submenus.push_back(std::move(submenu));
  return *this;
}

namespace {

struct StandardLabel {
  const char* text;
  const char* accelerator;  // shown only; the web view handles these keys itself
};

// The About text here is only a placeholder, since build_menu_bar puts the product name after it.
StandardLabel label_of(StandardItem item) {
  switch (item) {
    case StandardItem::undo:
      return {"Undo", "<Control>z"};
    case StandardItem::redo:
      return {"Redo", "<Shift><Control>z"};
    case StandardItem::cut:
      return {"Cut", "<Control>x"};
    case StandardItem::copy:
      return {"Copy", "<Control>c"};
    case StandardItem::paste:
      return {"Paste", "<Control>v"};
    case StandardItem::select_all:
      return {"Select All", "<Control>a"};
    case StandardItem::minimize:
      return {"Minimize", nullptr};
    case StandardItem::maximize:
      return {"Maximize", nullptr};
    case StandardItem::close_window:
      return {"Close Window", nullptr};
    case StandardItem::about:
      return {"About", nullptr};
  }
  // Reached only by a value outside the enumeration, which gets an empty label and no key.
  return {"", nullptr};
}

// The dialog is shown without a nested main loop, so this returns at once and the dialog lives on
// until its "response" signal destroys it.
void show_about(App::State& state, GtkWindow* parent) {
  const auto& identity = state.context->identity;
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), identity.product_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), identity.version_text.c_str());
  if (!identity.description.empty()) {
    gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(about), identity.description.c_str());
  }
  gtk_window_set_transient_for(GTK_WINDOW(about), parent);
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(about);
}

struct StandardAction {
  App::State* state;
  WindowEntry* entry;  // the menu bar dies with its window, so this stays valid
  StandardItem item;
};

// Runs on the window whose bar was clicked, not on whichever window is active: the record names
// the entry it was built for.
void on_standard_item(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<StandardAction*>(data);
  auto* entry = action->entry;
  auto edit = [entry](const char* command) { webkit_web_view_execute_editing_command(entry->web_view, command); };
  switch (action->item) {
    case StandardItem::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case StandardItem::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case StandardItem::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case StandardItem::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case StandardItem::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case StandardItem::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardItem::minimize:
      return gtk_window_iconify(entry->window);
    case StandardItem::maximize:
      // The one item serves as a toggle: on a maximized window it restores the earlier size.
      if (gtk_window_is_maximized(entry->window)) return gtk_window_unmaximize(entry->window);
      return gtk_window_maximize(entry->window);
    case StandardItem::close_window:
      // Asks for the close as the title bar's button does, so a handler of the window's delete
      // event still has its say.
      return gtk_window_close(entry->window);
    case StandardItem::about:
      return show_about(*action->state, entry->window);
  }
}

struct CustomAction {
  App::State* state;
  std::string id;
};

void on_custom_item(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<CustomAction*>(data);
  // The state refers to itself weakly; the lock keeps it alive while the handler runs. If it is
  // already going, or no handler is set, the click does nothing.
  auto self = action->state->self.lock();
  if (!self || !self->menu_handler) return;
  App app(self);
  self->menu_handler(app, MenuEvent{action->id});
}

// Puts the key on the item's label alone and registers it with no accelerator group, so pressing
// it does not activate the item. Custom items take the other way, in build_menu_bar.
GtkWidget* labelled_item(const std::string& text, const char* accelerator) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  if (accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator, &key, &mods);
    if (key != 0) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
  }
  return item;
}

}  // namespace

namespace detail {

GtkWidget* build_menu_bar(App::State& state, WindowEntry& entry, const Menu& menu) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  // Keys in this group work only while the window holds the group, so each window gets its own.
  gtk_window_add_accel_group(entry.window, accelerators);
  for (const auto& submenu : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.text.c_str());
    gtk_widget_set_sensitive(top, submenu.enabled);
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const auto& entry_item : submenu.items) {
      GtkWidget* widget = nullptr;
      if (std::holds_alternative<Separator>(entry_item)) {
        widget = gtk_separator_menu_item_new();
      } else if (const auto* standard = std::get_if<StandardItem>(&entry_item)) {
        auto label = label_of(*standard);
        std::string text = *standard == StandardItem::about
                               ? detail::cat("About ", state.context->identity.product_name)
                               : std::string(label.text);
        widget = labelled_item(text, label.accelerator);
        // GTK calls the last function when the connection goes, at the latest with the item, so
        // destroying a bar also deletes its records.
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_standard_item), new StandardAction{&state, &entry, *standard},
            [](gpointer p, GClosure*) { delete static_cast<StandardAction*>(p); }, GConnectFlags{});
      } else {
        const auto& item = std::get<MenuItem>(entry_item);
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        if (item.accelerator) {
          guint key = 0;
          GdkModifierType mods{};
          gtk_accelerator_parse(item.accelerator->c_str(), &key, &mods);
          // Here the key does activate the item, even with the menu closed, and the flag shows it
          // beside the text. A text that does not parse leaves key at 0, and the item then has no
          // key.
          if (key != 0) gtk_widget_add_accelerator(widget, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
        }
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_custom_item), new CustomAction{&state, item.id},
            [](gpointer p, GClosure*) { delete static_cast<CustomAction*>(p); }, GConnectFlags{});
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // Drops only the reference made here; the window holds its own.
  g_object_unref(accelerators);
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace detail

// Checks everything before it changes anything, so a refused menu leaves the stored one and the
// bars on screen as they were.
Result<void> App::set_menu(const Menu& menu) {
  if (!rt::detail::on_main_thread()) return fail("the menu can only be installed on the main thread");
  // Declared outside the loops, so an id must be unique across the whole menu: "open" under two
  // different submenus is refused at the second one, since the handler is told the id and not the
  // submenu.
  std::set<std::string> ids;
  for (const auto& submenu : menu.submenus) {
    if (submenu.text.empty()) return fail("a submenu needs a text");
    for (const auto& item : submenu.items) {
      const auto* custom = std::get_if<MenuItem>(&item);
      if (!custom) continue;
      if (custom->id.empty() || custom->text.empty()) return fail("a menu item needs an id and a text");
      if (!ids.insert(custom->id).second) return fail(detail::cat("the menu item id '", custom->id, "' is used twice"));
      if (custom->accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(custom->accelerator->c_str(), &key, &mods);
        // GTK reports a text it cannot parse as key 0: "<Control>o" passes, "<Control>" alone
        // names no key and fails. An item with no accelerator skips this check.
        if (key == 0) return fail(detail::cat("the accelerator '", *custom->accelerator, "' is not valid"));
      }
    }
  }
  auto& state = *state_;
  state.menu = menu;
  for (auto& entry : state.windows) {
    // Destroying the old bar also takes it out of the layout; a window without a bar simply gets
    // its first.
    if (entry->menu_bar) gtk_widget_destroy(entry->menu_bar);
    entry->menu_bar = detail::build_menu_bar(state, *entry, menu);
    gtk_box_pack_start(GTK_BOX(entry->layout), entry->menu_bar, FALSE, FALSE, 0);
    // Packing adds the bar behind the widgets already in the box, so it has to be moved to the
    // first place.
    gtk_box_reorder_child(GTK_BOX(entry->layout), entry->menu_bar, 0);
  }
  return {};
}

}  // namespace quillon::shell
