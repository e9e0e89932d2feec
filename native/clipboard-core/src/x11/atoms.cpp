/*
 * Asks the X server for the atom of each name in a fixed table and stores every reply through the
 * pointer paired with that name.
 */
#include "x11/atoms.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "clipboard_core/x11_clipboard.hpp"
#include "x11/xcb_io.hpp"

namespace quillon::clipboard::x11 {

Result<Atoms> intern_atoms(xcb_connection_t* connection) {
  Atoms atoms;
  // The size must match the entries: a spare slot would hold a null pointer for the reply loop to
  // write through.
  const std::array<std::pair<std::string_view, xcb_atom_t*>, 9> names = {{
      {"CLIPBOARD", &atoms.clipboard},
      {"TARGETS", &atoms.targets},
      {"TIMESTAMP", &atoms.timestamp},
      {"INCR", &atoms.incr},
      {"UTF8_STRING", &atoms.utf8_string},
      {"TEXT", &atoms.text},
      {"image/png", &atoms.image_png},
      {"QUILLON_CLIPBOARD_TRANSFER", &atoms.transfer_property},
      {"QUILLON_CLIPBOARD_TIME", &atoms.time_property},
  }};
  // Send every request first and collect the replies after, one round trip.
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  // The 0 is only_if_exists, so the server creates names it does not know yet.
  for (std::size_t i = 0; i < names.size(); ++i)
    cookies[i] =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(names[i].first.size()), names[i].first.data());
  // One deadline covers all nine replies, so slow answers do not add up to nine timeouts.
  const auto deadline = Clock::now() + server_reply_timeout;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto reply = QUILLON_TRY(wait_reply<xcb_intern_atom_reply_t>(connection, cookies[i].sequence, deadline));
    *names[i].second = reply->atom;
  }
  return atoms;
}

}  // namespace quillon::clipboard::x11
