// A misbehaving clipboard owner for the fault drills.
//
//   rogue_clipboard_owner die-mid-transfer
//     offers a large PNG, starts the incremental transfer, sends the first
//     piece and then kills itself with SIGKILL;
//   rogue_clipboard_owner never-answer
//     takes the clipboard and ignores every request until it is ended.
//
// It prints "owner" on its standard output once the X server has made it the
// clipboard's owner, so a drill knows when to read.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "selection_notify.hpp"

namespace {

using quillon::clipboard::testing::send_selection_notify;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// Takes CLIPBOARD for a window of our own and says so once the server agrees.
xcb_window_t take_clipboard(xcb_connection_t* c, xcb_atom_t clipboard) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  const bool ours = owner != nullptr && owner->owner == window;
  std::free(owner);
  if (!ours) ::_exit(4);
  std::puts("owner");
  std::fflush(stdout);
  return window;
}

[[noreturn]] void die_mid_transfer(xcb_connection_t* c) {
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), targets = intern(c, "TARGETS"), png = intern(c, "image/png"),
                   incr = intern(c, "INCR");
  take_clipboard(c, clipboard);
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  const std::vector<std::uint8_t> piece(64 * 1024, 0x42);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (request->target == targets) {
        const xcb_atom_t list[] = {targets, png};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                            list);
        send_selection_notify(c, *request, request->property);
      } else if (request->target == png && requestor == XCB_NONE) {
        requestor = request->requestor;
        property = request->property;
        const std::uint32_t announced = 8 * 1024 * 1024;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &announced);
        send_selection_notify(c, *request, property);
      } else {
        send_selection_notify(c, *request, XCB_NONE);
      }
    } else if (type == XCB_PROPERTY_NOTIFY && requestor != XCB_NONE) {
      auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->window == requestor && change->atom == property && change->state == XCB_PROPERTY_DELETE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8,
                            static_cast<std::uint32_t>(piece.size()), piece.data());
        xcb_flush(c);
        ::raise(SIGKILL);  // killed in the middle of the transfer
      }
    }
    std::free(event);
  }
  ::_exit(3);
}

[[noreturn]] void never_answer(xcb_connection_t* c) {
  take_clipboard(c, intern(c, "CLIPBOARD"));
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  ::_exit(3);  // the X server went away
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode != "die-mid-transfer" && mode != "never-answer") {
    std::fputs("usage: rogue_clipboard_owner die-mid-transfer|never-answer\n", stderr);
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 2;
  if (mode == "die-mid-transfer") die_mid_transfer(c);
  never_answer(c);
}
