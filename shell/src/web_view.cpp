// A window's web view: its page scripts and the settings every view of the
// program shares.
#include "web_view.hpp"

#include <string>
#include <string_view>

#include "app_state.hpp"
#include "bridge_replies.hpp"
#include "gobject_ptr.hpp"
#include "page_scripts.hpp"

namespace quillon::shell::detail {
namespace {

// The script world of the program's own scripts in every frame (the
// bridge's long answers, the page dialogs' tickets), out of the pages'
// reach.
constexpr const char* program_world = "quillon-program";

// Adds a script run at the start of each document of `frames`, in the
// page's own script world or, with `world`, in that one.
void add_script(WebKitUserContentManager* scripts, std::string_view source, WebKitUserContentInjectedFrames frames,
                const char* world = nullptr) {
  std::string text(source);
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
}

// The window opens on an own page and moves at once to the workspace, a
// different site. By default the engine would start a second web process
// for that move, which doubles the wait before the workspace is even asked
// for. One view that only ever shows our pages and the workspace gains
// nothing from the swap: frames of other sites share the process anyway.
void disable_process_swap(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "ProcessSwapOnCrossSiteNavigationEnabled") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebView* make_web_view(App::State& state, const WindowOptions& options) {
  // Page scripts, in order: the invoke function with the fetching of the
  // bridge's long answers, the components' scripts in registration order
  // (every frame gets them, so that a frame's requests reach the bridge and
  // are refused there), the window's own script, which only top-level
  // documents receive, then the page dialogs' scripts.
  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  add_script(scripts.get(), invoke_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  add_script(scripts.get(), bridge_replies_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, program_world);
  for (const auto& component : state.components) {
    if (component.page_script) add_script(scripts.get(), *component.page_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  if (!options.init_script.empty()) {
    add_script(scripts.get(), options.init_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  // Every frame's dialogs say which frame asks when the program shows them
  // (page_dialogs.hpp); the engine's own panels need no tickets.
  if (state.page_dialogs) {
    add_script(scripts.get(), dialog_tickets_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, program_world);
    add_script(scripts.get(), page_dialogs_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(),
                                                "user-content-manager", scripts.get(), nullptr));
  hold_bridge_replies(web_view, program_world);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  disable_process_swap(settings);
  // The workspace is documents and forms, not 3D: drawing without the GPU
  // compositor spares its GL set-up and memory, and lets this process do
  // without a GL driver at all (the web context is made without one).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return web_view;
}

}  // namespace quillon::shell::detail
