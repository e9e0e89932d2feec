// The file names that downloads are saved under: the server's suggestion
// made safe for a folder of the user's, and the numbered alternatives tried
// when a name is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::shell::downloads {

// The longest name, in bytes, that safe_name gives. A folder entry holds at
// most 255 bytes, and the name must leave room for a number (" (999)") and
// the web engine's temporary suffix (".wkdownload") after it.
inline constexpr std::size_t max_name_bytes = 200;

// The name used when nothing of the suggestion is left.
inline constexpr std::string_view fallback_name = "download";

// The suggested name made safe to save under: only its last path part
// ("/" and "\" both separate), control characters as "_", no leading dots
// or spaces (no hidden file, no "." or ".."), no trailing spaces, at most
// max_name_bytes (cut at a character boundary, keeping the extension).
[[nodiscard]] std::string safe_name(std::string_view suggested);

// The name's `n`th alternative: the name itself for 0, otherwise the number
// in brackets before the extension ("report (2).pdf", "logs (1).tar.gz").
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned n);

}  // namespace quillon::shell::downloads
