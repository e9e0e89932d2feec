// The small state the program keeps between runs, apart from any setting:
// each window's size, whether it was maximized, and its page zoom. Read and
// written as one JSON text; what cannot be read is left out, never guessed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell::saved_state {

// The largest window side taken from the file, in pixels: the largest that
// X11 can carry. Larger values are damage, not a window.
inline constexpr int max_window_side = 32767;

struct WindowState {
  // The window's size when it was last neither maximized nor tiled.
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  std::optional<double> zoom;

  bool operator==(const WindowState&) const = default;
};

struct SavedState {
  // By window label.
  std::map<std::string, WindowState> windows;

  bool operator==(const SavedState&) const = default;
};

// The state in `text`. A text that is not a JSON object gives no state; a
// member that is missing or out of range is left out (a size needs both
// sides, a zoom is positive and finite), and the rest is kept.
[[nodiscard]] SavedState parse(std::string_view text);

// The text that parse reads back as `state`.
[[nodiscard]] std::string serialize(const SavedState& state);

}  // namespace quillon::shell::saved_state
