// Answers a selection request as a clipboard owner must: a SelectionNotify
// event to the requestor that names the property holding the answer, or
// XCB_NONE for a refusal. Used by the test peers and the drills' rogue owner.
#pragma once

#include <xcb/xcb.h>

#include <cstring>

namespace quillon::clipboard::testing {

inline void send_selection_notify(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                                  xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  char wire[32] = {};
  std::memcpy(wire, &notify, sizeof notify);
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c);
}

}  // namespace quillon::clipboard::testing
