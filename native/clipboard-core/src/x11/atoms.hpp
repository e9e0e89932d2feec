// The atoms the clipboard speaks, interned once per connection.
#pragma once

#include <xcb/xcb.h>

#include "standards/result.hpp"

namespace quillon::clipboard::x11 {

struct Atoms {
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t timestamp = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t text = XCB_NONE;
  xcb_atom_t image_png = XCB_NONE;
  // Properties on our own windows: where transfers land, and where the
  // zero-length change that yields a timestamp is made.
  xcb_atom_t transfer_property = XCB_NONE;
  xcb_atom_t time_property = XCB_NONE;
};

[[nodiscard]] Result<Atoms> intern_atoms(xcb_connection_t* connection);

}  // namespace quillon::clipboard::x11
