// Clipboard owners for the fault drills: misbehaving ones, and one whose
// content the program must refuse.
//
//   rogue_clipboard_owner die-mid-transfer
//     offers a large PNG, starts the incremental transfer, sends the first
//     piece and then kills itself with SIGKILL;
//   rogue_clipboard_owner never-answer
//     takes the clipboard and ignores every request until it is ended;
//   rogue_clipboard_owner image-beside-text PNG-FILE
//     offers the file as image/png, incrementally as large content goes, and
//     the text "text beside the image" as UTF8_STRING, until it is ended.
//
// It prints "owner" on its standard output once the X server has made it the
// clipboard's owner, so a drill knows when to read.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "test_support/selection_notify.hpp"

namespace {

using quillon::clipboard::testing::send_selection_notify;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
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

// Serves image/png from `png` and a text beside it, as a well-behaved owner
// does: content larger than one piece goes incrementally, a piece each time
// the requestor deletes the property.
[[noreturn]] void image_beside_text(xcb_connection_t* c, const std::vector<std::uint8_t>& png) {
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), targets = intern(c, "TARGETS"),
                   png_type = intern(c, "image/png"), utf8 = intern(c, "UTF8_STRING"), incr = intern(c, "INCR");
  constexpr std::string_view text = "text beside the image";
  constexpr std::size_t piece_bytes = 256 * 1024;
  take_clipboard(c, clipboard);
  struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t sent = 0;
  };
  std::vector<Transfer> transfers;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      xcb_atom_t property = request->property;
      if (request->target == targets) {
        const xcb_atom_t list[] = {targets, png_type, utf8};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32, 3, list);
      } else if (request->target == utf8) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, utf8, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
      } else if (request->target == png_type && png.size() <= piece_bytes) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, png_type, 8,
                            static_cast<std::uint32_t>(png.size()), png.data());
      } else if (request->target == png_type) {
        const std::uint32_t announced = static_cast<std::uint32_t>(png.size());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &announced);
        transfers.push_back({request->requestor, property, 0});
      } else {
        property = XCB_NONE;
      }
      send_selection_notify(c, *request, property);
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        if (change->window != it->requestor || change->atom != it->property || change->state != XCB_PROPERTY_DELETE)
          continue;
        // The last piece is empty: it ends the transfer.
        const std::size_t piece = std::min(piece_bytes, png.size() - it->sent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, png_type, 8,
                            static_cast<std::uint32_t>(piece), png.data() + it->sent);
        xcb_flush(c);
        it->sent += piece;
        if (piece == 0) transfers.erase(it);
        break;
      }
    }
    std::free(event);
  }
  ::_exit(3);  // the X server went away
}

[[noreturn]] void never_answer(xcb_connection_t* c) {
  take_clipboard(c, intern(c, "CLIPBOARD"));
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  ::_exit(3);  // the X server went away
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  const bool known = (argc == 2 && (mode == "die-mid-transfer" || mode == "never-answer")) ||
                     (argc == 3 && mode == "image-beside-text");
  if (!known) {
    std::fputs("usage: rogue_clipboard_owner die-mid-transfer|never-answer|image-beside-text PNG-FILE\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> png;
  if (mode == "image-beside-text") {
    // Read in one go: byte by byte, 17 MB take longer than a drill waits for
    // the owner in a sanitizer build.
    std::ifstream file(argv[2], std::ios::binary | std::ios::ate);
    if (!file.is_open()) return 2;
    png.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file || png.empty()) return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 2;
  if (mode == "die-mid-transfer") die_mid_transfer(c);
  if (mode == "image-beside-text") image_beside_text(c, png);
  never_answer(c);
}
