// The sign-in delivery script checks the page it lands in. Between reading
// the window's address and running the script the page may move on, so the
// script itself must refuse any page that is not a top-level page of a
// product host. Run in a real web view on the test world's sites.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "auth/callback.hpp"
#include "auth/delivery.hpp"
#include "quillon/build_settings.hpp"
#include "standards/result.hpp"

namespace quillon::auth {
namespace {

// The longest one load or one script may take on a busy machine.
constexpr guint patience_seconds = 30;

// Serves the main loop until `done` holds or the patience runs out.
bool serve_until(const std::function<bool()>& done) {
  bool timed_out = false;
  const guint timer = g_timeout_add_seconds(
      patience_seconds,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return !timed_out;
}

class View {
 public:
  View() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<View*>(self)->loads_ += 1;
                     }),
                     this);
    gtk_widget_show_all(window_);
  }
  ~View() { gtk_widget_destroy(window_); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Loads a page, or lets a script navigate, and waits for the load to end.
  Result<void> load(const std::string& url) {
    return finish_load([&] { webkit_web_view_load_uri(view_, url.c_str()); });
  }
  Result<void> navigate_by_script(const std::string& url) {
    return finish_load([&] { (void)run("location.href = '" + url + "'; true;"); });
  }

  // Runs a script in the page's own world and answers its value as text.
  Result<std::string> run(const std::string& script) {
    struct Pending {
      std::optional<Result<std::string>> answer;
    } pending;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Pending*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            out->answer = fail(error != nullptr ? error->message : "the script failed");
            g_clear_error(&error);
            return;
          }
          gchar* text = jsc_value_to_string(value);
          out->answer = std::string(text != nullptr ? text : "");
          g_free(text);
          g_object_unref(value);
        },
        &pending);
    if (!serve_until([&] { return pending.answer.has_value(); })) return fail("the script did not end in time");
    return *pending.answer;
  }

  [[nodiscard]] std::string uri() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
  }

 private:
  Result<void> finish_load(const std::function<void()>& start) {
    const int before = loads_;
    start();
    if (!serve_until([&] { return loads_ > before; })) return fail("the page did not load in time");
    return {};
  }

  GtkWidget* window_;
  WebKitWebView* view_;
  int loads_ = 0;
};

struct Case {
  const char* what;
  std::string page;
  std::optional<std::string> then;  // where the page's own script takes it
  std::string prepare;              // what the page has done before the delivery
  bool delivered;
};

TEST(DeliveryLanding, sets_the_result_only_in_a_top_level_page_of_a_product_host) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const std::string domain(build::product_domain);
  const std::string workspace(build::workspace_origin);
  const Case cases[] = {
      {"the workspace", workspace + "/", std::nullopt, "", true},
      {"the bare product domain", "https://" + domain + "/", std::nullopt, "", true},
      {"another site", "https://elsewhere.test/", std::nullopt, "", false},
      {"a page that has just left the product host", workspace + "/", "https://elsewhere.test/", "", false},
      {"another site that replaced String's methods", "https://elsewhere.test/", std::nullopt,
       "String.prototype.endsWith = () => true; String.prototype.toLowerCase = () => '" + domain +
           "'; String.prototype.slice = () => '." + domain + "'; String.prototype.replace = () => '" + domain + "';",
       false},
  };
  const PendingAuth pending = PendingAuth::with_code("landing-1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View view;
    ASSERT_TRUE(view.load(c.page).has_value());
    if (c.then) {
      ASSERT_TRUE(view.navigate_by_script(*c.then).has_value());
    }
    ASSERT_EQ(view.uri(), c.then.value_or(c.page));
    ASSERT_TRUE(
        view.run("window.heard = 0; window.addEventListener('quillon:native-auth', () => { window.heard += 1; });"
                 "true;" +
                 c.prepare + "true;")
            .has_value());

    ASSERT_TRUE(view.run(delivery_script(pending, domain) + "; true;").has_value());

    auto seen = view.run(
        "JSON.stringify([window.__QUILLON_PENDING_AUTH__ === undefined ? null : "
        "window.__QUILLON_PENDING_AUTH__, window.heard])");
    ASSERT_TRUE(seen.has_value()) << seen.error();
    EXPECT_EQ(*seen, c.delivered ? R"([{"code":"landing-1"},1])" : "[null,0]");
  }
}

}  // namespace
}  // namespace quillon::auth
