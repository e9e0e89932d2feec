// The application menu, shown as the menu bar of every window.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon::shell {

// Items the window shell carries out itself; the menu handler never sees them.
enum class StandardItem {
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,  // act on the focused web view
  minimize,
  maximize,
  close_window,  // act on the window
  about,         // the about box: product name and version
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // GTK accelerator syntax, e.g. "<Control>u"
};

struct Separator {};

struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<std::variant<MenuItem, StandardItem, Separator>> items;
};

struct Menu {
  std::vector<Submenu> submenus;

  // Edit (undo, redo, cut, copy, paste, select all), Window (minimise,
  // maximise, close) and Help (about).
  [[nodiscard]] static Menu default_menu();
  Menu& append(Submenu submenu);
};

struct MenuEvent {
  std::string id;
};

}  // namespace quillon::shell
