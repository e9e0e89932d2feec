// Creating windows, and the operations other threads may ask of them.
#include "shell/window.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "app_state.hpp"
#include "concat.hpp"
#include "crash_recovery.hpp"
#include "credentials_dialog.hpp"
#include "gobject_ptr.hpp"
#include "launch_page.hpp"
#include "navigation.hpp"
#include "own_pages.hpp"
#include "page_dialogs.hpp"
#include "runtime/runtime.hpp"
#include "state_signals.hpp"
#include "unreachable_page.hpp"
#include "view_keys.hpp"
#include "web_view.hpp"
#include "window_state.hpp"

namespace quillon::shell {
namespace detail {

// The pointer belongs to `state.windows` and dies with the entry in on_window_destroyed, so look
// it up anew rather than keep it. Null means that no open window has the label.
WindowEntry* find_window(App::State& state, std::string_view label) {
  for (auto& entry : state.windows)
    if (entry->label == label) return entry.get();
  return nullptr;
}

// An entry gets its view before it is listed, so a view's callback finds it here even before
// create_window has made its window.
WindowEntry* find_window(App::State& state, WebKitWebView* web_view) {
  for (auto& entry : state.windows)
    if (entry->web_view == web_view) return entry.get();
  return nullptr;
}

}  // namespace detail

namespace {

void on_window_destroyed(GtkWidget* window, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  // Erasing the entry frees its WindowEntry and makes the label available again to create_window.
  std::erase_if(state->windows, [window](const auto& entry) { return GTK_WIDGET(entry->window) == window; });
  // Closing the last window ends the program.
  if (state->windows.empty() && state->loop) g_main_loop_quit(state->loop);
}

void set_icon(GtkWindow* window, const config::Icon& icon) {
  // Four bytes a pixel: a 32 by 32 icon must have exactly 4096. The product is taken in
  // std::size_t, so that large sides do not wrap in a narrower type. An icon that does not match
  // is left out, and the window still opens.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  // The bytes are borrowed, not copied: the icon's buffer must stay alive and unchanged while the
  // pixbuf is in use.
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  detail::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  // The pixbuf holds its own reference to the bytes, so only ours ends here.
  g_bytes_unref(pixels);
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

// Calls GTK directly, without the rt::call_on_main that the Window methods go through, so the
// caller must be on the main thread. The checks come before anything is made: a refusal leaves no
// entry, view or window behind.
Result<Window> App::create_window(const WindowOptions& options) {
  auto& state = *state_;
  const auto& description = options.description;
  if (description.label.empty()) return fail("a window needs a label");
  if (detail::find_window(state, description.label)) {
    return fail(detail::cat("a window labelled '", description.label, "' already exists"));
  }

  if (description.remote_page.empty()) return fail("a window needs a remote page");

  auto entry = std::make_unique<WindowEntry>();
  entry->label = description.label;
  entry->navigation_hook = options.navigation_hook;
  entry->web_view = detail::make_web_view(state, options);
  detail::decide_navigations(state, entry->web_view);

  // The views start loading before the window is built: the first load
  // starts the engine's web process, which takes far longer to come up than
  // the window, so the two overlap. The entry is listed first, so that every
  // callback of the views finds it.
  WindowEntry& made = *entry;
  // `made` refers to the entry itself, not to the unique_ptr, so it outlasts this move and any
  // growth of the list; `entry` is null from here on.
  state.windows.push_back(std::move(entry));
  detail::start_window(state, made, detail::cat(detail::own_page_prefix(), description.start_page),
                       description.remote_page, options.after_start);
  // After the start, whose handler of the view's credentials requests must
  // see each one before the dialog answers it.
  if (state.page_dialogs) {
    detail::answer_page_dialogs(state, made.web_view);
    detail::answer_credentials_requests(state, made.web_view);
  }
  // The kept zoom (the state file is read here, once) applies as soon as it
  // is set, so it need not hold up the engine's start.
  detail::add_view_keys(state, made);
  detail::recover_from_crashes(state, made);
  detail::retry_unreachable_pages(state, made);

  made.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(made.window, description.title.c_str());
  // Both sides must be positive; otherwise GTK picks the size, unless a kept one is set below.
  if (description.inner_size.width > 0 && description.inner_size.height > 0) {
    gtk_window_set_default_size(made.window, description.inner_size.width, description.inner_size.height);
  }
  if (description.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = description.min_inner_size->width;
    hints.min_height = description.min_inner_size->height;
    gtk_window_set_geometry_hints(made.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  set_icon(made.window, state.context->icon);
  // Comes after the described size, because the last default size set wins. With 1000 by 700
  // described, 1600 by 900 kept and a work area of 1366 by 728, the window asks for 1366 by 728.
  detail::keep_window_state(state, made);

  made.layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(made.window), made.layout);
  GtkWidget* pages = detail::stack_launch_page(made);
  // Packed from the end with expand and fill, the pages take all the height that the menu bar,
  // packed from the start, leaves over.
  gtk_box_pack_end(GTK_BOX(made.layout), pages, TRUE, TRUE, 0);
  if (state.menu) {
    made.menu_bar = detail::build_menu_bar(state, made, *state.menu);
    gtk_box_pack_start(GTK_BOX(made.layout), made.menu_bar, FALSE, FALSE, 0);
  }
  // From the window's destruction on, `made` and pointers to it are no longer valid.
  detail::connect_holding_state(made.window, "destroy", G_CALLBACK(on_window_destroyed), state);

  gtk_widget_show_all(GTK_WIDGET(made.window));
  // Key presses go to the focused widget, so without this the reload and zoom keys would need a
  // click on the page first.
  gtk_widget_grab_focus(GTK_WIDGET(made.web_view));
  gtk_window_present(made.window);
  return Window(*this, description.label);
}

std::optional<Window> App::window(std::string_view label) const {
  std::string wanted(label);
  // The list changes on the main thread, so it is read there too. The answer can be out of date
  // once it arrives; a Window whose entry has gone reports that it is closed at its next
  // operation.
  bool open = rt::call_on_main([state = state_, wanted] { return detail::find_window(*state, wanted) != nullptr; });
  if (!open) return std::nullopt;
  return Window(*this, std::move(wanted));
}

namespace {

// Finds the entry and runs `fn` in one call on the main thread, so no other thread works with the
// entry itself. Capturing by reference is sound because this frame waits for the result. The
// spelled-out return type lets the failure and the result of `fn` share one Result type.
template <class F>
auto with_window(const App& app, const std::string& label, F fn) -> decltype(fn(std::declval<WindowEntry&>())) {
  return rt::call_on_main([&]() -> decltype(fn(std::declval<WindowEntry&>())) {
    auto* entry = detail::find_window(app.internals(), label);
    if (!entry) return fail(detail::cat("the window '", label, "' is closed"));
    return fn(*entry);
  });
}

}  // namespace

Result<void> Window::unminimize() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    gtk_window_deiconify(entry.window);
    return {};
  });
}

Result<void> Window::show() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    gtk_widget_show(GTK_WIDGET(entry.window));
    return {};
  });
}

Result<void> Window::set_focus() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    // Presenting also shows a hidden window and restores a minimized one.
    gtk_window_present(entry.window);
    return {};
  });
}

Result<std::string> Window::title() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<std::string> {
    const char* title = gtk_window_get_title(entry.window);
    // GTK owns the title, so it is copied before leaving the main thread; a null one becomes an
    // empty string.
    return std::string(title ? title : "");
  });
}

Result<std::string> Window::url() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(entry.web_view);
    // A null address is a failure here, not an empty string as in title().
    if (!uri) return fail("the web view has no page yet");
    return std::string(uri);
  });
}

Result<void> Window::eval(std::string script) const {
  return with_window(app_, label_, [&script](WindowEntry& entry) -> Result<void> {
    // With no callback, success means only that the script was handed over: its value and any
    // exception it throws are dropped. The explicit length keeps a zero byte in the script from
    // cutting it short.
    webkit_web_view_evaluate_javascript(entry.web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

}  // namespace quillon::shell
