#include "shell/progress_window.hpp"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "runtime/runtime.hpp"

// A progress bar whose accessible says when the bar pulses. GTK's own keeps
// reporting the last fraction then, and a screen reader would read a stale
// percentage for work whose extent is unknown; "indeterminate" is the state
// assistive technologies look for.
extern "C" {
struct QuillonProgressBar {
  GtkProgressBar parent;
  gboolean pulsing;
};
struct QuillonProgressBarClass {
  GtkProgressBarClass parent_class;
};
struct QuillonProgressBarAccessible {
  GtkProgressBarAccessible parent;
};
struct QuillonProgressBarAccessibleClass {
  GtkProgressBarAccessibleClass parent_class;
};
}

G_DEFINE_TYPE(QuillonProgressBarAccessible, quillon_progress_bar_accessible, GTK_TYPE_PROGRESS_BAR_ACCESSIBLE)
G_DEFINE_TYPE(QuillonProgressBar, quillon_progress_bar, GTK_TYPE_PROGRESS_BAR)

namespace {

QuillonProgressBar* as_bar(GtkWidget* widget) {
  if (widget == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(widget, quillon_progress_bar_get_type())) return nullptr;
  return reinterpret_cast<QuillonProgressBar*>(widget);
}

AtkStateSet* bar_accessible_states(AtkObject* accessible) {
  AtkStateSet* states = ATK_OBJECT_CLASS(quillon_progress_bar_accessible_parent_class)->ref_state_set(accessible);
  const QuillonProgressBar* bar = as_bar(gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)));
  if (bar != nullptr && bar->pulsing) atk_state_set_add_state(states, ATK_STATE_INDETERMINATE);
  return states;
}

}  // namespace

static void quillon_progress_bar_accessible_class_init(QuillonProgressBarAccessibleClass* type) {
  ATK_OBJECT_CLASS(type)->ref_state_set = bar_accessible_states;
}
static void quillon_progress_bar_accessible_init(QuillonProgressBarAccessible*) {}
static void quillon_progress_bar_class_init(QuillonProgressBarClass* type) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(type), quillon_progress_bar_accessible_get_type());
}
static void quillon_progress_bar_init(QuillonProgressBar* bar) { bar->pulsing = FALSE; }

namespace quillon::shell {
namespace {

// How often a pulsing bar moves: ten steps a second look alive and cost
// next to nothing.
constexpr guint pulse_interval_ms = 100;
// Wide enough that the heading and the amount line fit as the numbers grow,
// so the window keeps its size.
constexpr int window_width = 400;
constexpr int window_margin = 12;
constexpr int line_spacing = 6;

}  // namespace

// Lives on the main thread: every field is touched there only. The
// toolkit's signal connections and the pulse timer hold references of their
// own, released when the window is destroyed or the timer removed.
struct ProgressWindow::Shared {
  std::function<void()> cancel;
  GtkWidget* dialog = nullptr;
  GtkWidget* heading = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* button = nullptr;
  guint pulse_source = 0;
  bool cancellable = true;
  bool cancelled = false;
  bool closed = false;
};

namespace {

using Shared = ProgressWindow::Shared;
using SharedRef = std::shared_ptr<Shared>;

void release_ref(gpointer data, GClosure* = nullptr) { delete static_cast<SharedRef*>(data); }
void release_ref_notify(gpointer data) { release_ref(data); }

void set_text(GtkWidget* label, const std::string& text) {
  if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void set_pulsing(Shared& window, bool pulsing) {
  QuillonProgressBar* bar = as_bar(window.bar);
  if (bar == nullptr || static_cast<bool>(bar->pulsing) == pulsing) return;
  bar->pulsing = pulsing;
  atk_object_notify_state_change(gtk_widget_get_accessible(window.bar), ATK_STATE_INDETERMINATE, pulsing);
}

gboolean on_pulse(gpointer data) {
  Shared& window = **static_cast<SharedRef*>(data);
  if (window.bar == nullptr) return G_SOURCE_REMOVE;
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(window.bar));
  return G_SOURCE_CONTINUE;
}

void stop_pulse_timer(Shared& window) {
  if (window.pulse_source != 0) g_source_remove(window.pulse_source);
  window.pulse_source = 0;
}

void apply(const SharedRef& shared, const ProgressState& state) {
  Shared& window = *shared;
  if (window.closed) return;
  set_text(window.heading, state.heading);
  // The bar is named after what it measures, for screen readers.
  AtkObject* bar_accessible = gtk_widget_get_accessible(window.bar);
  const char* bar_name = atk_object_get_name(bar_accessible);
  if (bar_name == nullptr || state.heading != bar_name) atk_object_set_name(bar_accessible, state.heading.c_str());
  set_text(window.detail, state.detail);
  if (state.fraction) {
    stop_pulse_timer(window);
    set_pulsing(window, false);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window.bar), std::clamp(*state.fraction, 0.0, 1.0));
  } else if (window.pulse_source == 0) {
    // From zero, so no reader takes the last fraction for the progress.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window.bar), 0.0);
    set_pulsing(window, true);
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(window.bar));
    window.pulse_source =
        g_timeout_add_full(G_PRIORITY_DEFAULT, pulse_interval_ms, on_pulse, new SharedRef(shared), release_ref_notify);
  }
  window.cancellable = state.cancellable;
  gtk_widget_set_sensitive(window.button, window.cancellable && !window.cancelled);
  gtk_window_set_deletable(GTK_WINDOW(window.dialog), window.cancellable);
}

void request_cancel(Shared& window) {
  if (!window.cancellable || window.cancelled || window.closed) return;
  window.cancelled = true;
  gtk_widget_set_sensitive(window.button, FALSE);
  if (window.cancel) window.cancel();
}

// The button, Escape and the window's close button all end here: the
// dialog answers a close request with GTK_RESPONSE_DELETE_EVENT.
void on_response(GtkDialog*, gint response, gpointer data) {
  if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT)
    request_cancel(**static_cast<SharedRef*>(data));
}

// The window never closes itself: its owner closes it once the work has
// stopped, and while the work cannot be stopped it must stay in view.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void build(const SharedRef& shared, const std::string& title, const std::string& cancel_label) {
  Shared& window = *shared;
  window.dialog = gtk_dialog_new();
  GtkWindow* gtk_window = GTK_WINDOW(window.dialog);
  gtk_window_set_title(gtk_window, title.c_str());
  gtk_window_set_resizable(gtk_window, FALSE);
  gtk_window_set_default_size(gtk_window, window_width, -1);
  gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window.dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), window_margin);
  gtk_box_set_spacing(GTK_BOX(content), line_spacing);
  window.heading = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(window.heading), 0.0);
  window.bar = GTK_WIDGET(g_object_new(quillon_progress_bar_get_type(), nullptr));
  window.detail = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(window.detail), 0.0);
  gtk_style_context_add_class(gtk_widget_get_style_context(window.detail), GTK_STYLE_CLASS_DIM_LABEL);
  for (GtkWidget* line : {window.heading, window.bar, window.detail})
    gtk_box_pack_start(GTK_BOX(content), line, FALSE, FALSE, 0);

  window.button = gtk_dialog_add_button(GTK_DIALOG(window.dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  g_signal_connect_data(window.dialog, "response", G_CALLBACK(on_response), new SharedRef(shared), release_ref,
                        GConnectFlags{});
  g_signal_connect(window.dialog, "delete-event", G_CALLBACK(on_delete), nullptr);
}

}  // namespace

ProgressWindow ProgressWindow::open(std::string title, std::string cancel_label, ProgressState state,
                                    std::function<void()> cancel) {
  auto shared = std::make_shared<Shared>();
  shared->cancel = std::move(cancel);
  rt::post_to_main(
      [shared, title = std::move(title), cancel_label = std::move(cancel_label), state = std::move(state)] {
        build(shared, title, cancel_label);
        apply(shared, state);
        gtk_widget_show_all(shared->dialog);
      });
  return ProgressWindow(std::move(shared));
}

ProgressWindow& ProgressWindow::operator=(ProgressWindow&& other) noexcept {
  if (this != &other) {
    close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

ProgressWindow::~ProgressWindow() { close(); }

void ProgressWindow::show(ProgressState state) const {
  if (!shared_) return;
  rt::post_to_main([shared = shared_, state = std::move(state)] { apply(shared, state); });
}

void ProgressWindow::close() const {
  if (!shared_) return;
  rt::post_to_main([shared = shared_] {
    Shared& window = *shared;
    if (window.closed) return;
    window.closed = true;
    stop_pulse_timer(window);
    // Destroying the window drops the references its signal connections
    // hold; the cancel action goes with this record.
    gtk_widget_destroy(window.dialog);
    window.dialog = window.heading = window.bar = window.detail = window.button = nullptr;
    window.cancel = {};
  });
}

}  // namespace quillon::shell
