/*
 * Fills the embedded script files with the constants the C++ side itself uses, so that both ends
 * agree on names, addresses and limits. The four functions don't call one another and may be
 * called in any order. Two of the scripts meet only in the page, through the event names below,
 * which both take from the same constants.
 */
#include "page_scripts.hpp"

#include "concat.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_asker.hpp"
#include "shell/held_replies.hpp"
#include "shell/script_template.hpp"
#include "shell_config/names.hpp"
#include "shell_script_files.hpp"

namespace quillon::shell::detail {
namespace {

// The events through which invoke.js asks bridge_replies.js for a long
// answer, and hears that it is there.
constexpr std::string_view ask_event = "quillon-bridge-ask";
constexpr std::string_view answer_event = "quillon-bridge-answer";

}  // namespace

const std::string& invoke_script() {
  // When several threads make the first call at once, one fills the static and the others wait for
  // it.
  static const std::string filled =
      script::fill(script_files::invoke_js.data,
                   {
                       script::value("INVOKE_FUNCTION", config::page_invoke_function),
                       script::value("COMMAND_ENDPOINT", cat(bridge::scheme, "://", bridge::host, "/")),
                       script::value("MAX_BODY_BYTES", bridge::max_body_bytes),
                       script::value("ASK_EVENT", ask_event),
                       script::value("ANSWER_EVENT", answer_event),
                   });
  return filled;
}

const std::string& bridge_replies_script() {
  static const std::string filled =
      script::fill(script_files::bridge_replies_js.data,
                   {script::value("REPLY_HANDLER", bridge::reply_handler), script::value("ASK_EVENT", ask_event),
                    script::value("ANSWER_EVENT", answer_event)});
  return filled;
}

const std::string& dialog_tickets_script() {
  // The address shares the bridge's scheme; serve_bridge tells a ticket request from a command by
  // the host alone.
  static const std::string filled = script::fill(
      script_files::dialog_tickets_js.data,
      {script::value("TICKET_ENDPOINT", cat(bridge::scheme, "://", dialogs::ticket_host, dialogs::ticket_path))});
  return filled;
}

const std::string& page_dialogs_script() {
  static const std::string filled = script::fill(script_files::page_dialogs_js.data, {});
  return filled;
}

}  // namespace quillon::shell::detail
