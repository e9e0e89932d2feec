// Building and running the application: components in order, the web
// context with its private schemes, and the event loop.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app_state.hpp"
#include "display.hpp"
#include "downloads.hpp"
#include "program/fatal.hpp"
#include "runtime/runtime.hpp"
#include "startup_trace/startup_trace.hpp"
#include "state_file.hpp"
#include "web_context.hpp"

namespace quillon::shell {
namespace {

gboolean on_termination_request(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

AppBuilder& AppBuilder::component(Component component) {
  components_.push_back(std::move(component));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::router(CommandRouter router) {
  router_ = std::move(router);
  return *this;
}

Result<App> AppBuilder::build(std::shared_ptr<const config::AppContext> context) {
  QUILLON_TRY(detail::open_display());
  startup_trace::mark("display open");

  auto state = std::make_shared<App::State>();
  state->self = state;
  state->context = std::move(context);
  state->components = std::move(components_);
  for (auto& core : detail::core_components()) state->components.push_back(std::move(core));
  state->router = std::move(router_);
  state->setup = std::move(setup_);

  // One web context for the program.
  state->web_context = detail::make_web_context();
  detail::register_schemes(*state);
  detail::handle_downloads(*state);
  startup_trace::mark("web context ready");
  // The engine announces each web process it is about to start.
  if (startup_trace::enabled()) {
    g_signal_connect(state->web_context.get(), "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_trace::mark("web process starting"); }),
                     nullptr);
  }

  App app(state);
  for (auto& component : state->components) {
    if (component.init) QUILLON_TRY(component.init(app));
  }
  startup_trace::mark("components initialised");
  return app;
}

App::State::~State() {
  // A handler on the context that held the state would keep both alive for
  // ever, so they take a plain pointer and are let go of here.
  if (web_context)
    g_signal_handlers_disconnect_matched(web_context.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

const config::AppContext& App::context() const { return *state_->context; }

std::stop_token App::termination_requested() const { return state_->termination.get_token(); }

void App::on_menu_event(MenuHandler handler) { state_->menu_handler = std::move(handler); }

void App::exit(int status) const {
  state_->exit_status = status;
  rt::post_to_main([state = state_] {
    if (state->loop) g_main_loop_quit(state->loop);
  });
}

int App::run() {
  auto& state = *state_;
  state.loop = g_main_loop_new(nullptr, FALSE);

  // The setup hook runs once the loop is running; it creates the windows.
  rt::post_to_main([app = *this]() mutable {
    startup_trace::mark("event loop running");
    auto& setup = app.internals().setup;
    if (!setup) return;
    if (auto done = setup(app); !done) {
      program::fatal(program::StartFailure::setup, done.error());
    }
  });

  // A termination request (the session ending, Ctrl-C or a closed
  // terminal) ends the program as closing its window does, so the orderly
  // way out runs.
  guint termination_sources[3];
  int index = 0;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    termination_sources[index++] = g_unix_signal_add(signal_number, on_termination_request, state.loop);
  }
  g_main_loop_run(state.loop);
  // The program may now wait for work it finishes before it ends (an
  // installation under way, the scheme's registration). A request from
  // here on stops that wait instead of ending the process there and then,
  // which would leave a temporary package behind. The watch takes over
  // before the loop's handlers go, so the requests never meet the default
  // action in between.
  state.termination_watch =
      std::make_unique<detail::TerminationWatch>([&termination = state.termination] { termination.request_stop(); });
  for (const guint source : termination_sources) g_source_remove(source);
  // The program may have work left to finish before it ends (an update
  // being installed); its windows must not stay on the screen meanwhile. A
  // termination request leaves them and any dialog open, and a closed
  // window's last requests are still in the toolkit's buffer.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) gtk_widget_hide(GTK_WIDGET(item->data));
  g_list_free(toplevels);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  // What the windows keep for the next start (their sizes, the zoom) is
  // written now, when nothing waits for the main thread any more.
  if (state.state_file) state.state_file->flush();
  g_main_loop_unref(state.loop);
  state.loop = nullptr;
  return state.exit_status;
}

}  // namespace quillon::shell
