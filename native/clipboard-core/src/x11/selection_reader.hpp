// Reads the CLIPBOARD selection from whichever application owns it, over a
// display connection of its own, in the calling thread. Every wait is
// bounded and every transfer is bounded in size.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11/atoms.hpp"
#include "x11/xcb_io.hpp"

namespace quillon::clipboard::x11 {

struct Incoming {
  xcb_atom_t type = XCB_NONE;
  std::vector<std::uint8_t> bytes;
  // True when `enough` stopped the transfer before its end.
  bool cut_short = false;
  // True when the owner offered more than the limit; nothing is kept then.
  bool too_large = false;
};

struct TransferLimit {
  std::size_t max_bytes = 0;
  // Looks at what has arrived so far; true stops the transfer there.
  std::function<bool(const std::vector<std::uint8_t>&)> enough;
};

class SelectionReader {
 public:
  [[nodiscard]] static Result<std::unique_ptr<SelectionReader>> open(const std::optional<std::string>& display);

  // The window that owns the selection now, or XCB_NONE.
  [[nodiscard]] Result<xcb_window_t> owner();

  // Asks the owner to convert the selection to `target` and receives the
  // result, in one piece or incrementally. A result larger than the limit
  // is stopped as soon as its size shows, and marked too large.
  [[nodiscard]] Result<Incoming> fetch(xcb_atom_t target, const TransferLimit& limit);

  [[nodiscard]] const Atoms& atoms() const { return atoms_; }

 private:
  struct Property {
    xcb_atom_t type = XCB_NONE;
    std::vector<std::uint8_t> bytes;
    bool too_large = false;  // Larger than allowed; not read.
  };
  Result<Incoming> receive(xcb_window_t window, const TransferLimit& limit);
  Result<Property> take_property(xcb_window_t window, std::size_t max_bytes);

  ConnectionPtr connection_;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  Atoms atoms_;
};

}  // namespace quillon::clipboard::x11
