// When the window tries a page again by itself after it could not be
// reached: soon at first, then less and less often, and never in a loop.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace quillon::shell::unreachable {

// The pauses before the automatic attempts that follow a failed one, in
// order; the last repeats for as long as the page stays unreachable. A short
// outage (a VPN reconnecting) is over within the first few, and a long one
// costs one attempt a minute.
inline constexpr std::array<std::chrono::seconds, 4> retry_pauses{std::chrono::seconds{5}, std::chrono::seconds{10},
                                                                  std::chrono::seconds{30}, std::chrono::seconds{60}};

// How long after the desktop says that the network is back the page is
// tried: a network that comes up announces itself several times within
// moments, and its routes and name servers may not all be there at the
// first announcement. It also keeps a network that keeps coming and going
// from starting more than one attempt in that time.
inline constexpr std::chrono::seconds network_settle{2};

// The automatic attempts of one unreachable page.
class RetrySchedule {
 public:
  // The pause before the next automatic attempt; each call moves one step
  // further along retry_pauses.
  [[nodiscard]] std::chrono::seconds next_pause();

  // Starts again from the first pause: the page came back, the user asked,
  // or the network changed, and the next outage or attempt is a new one.
  void restart() { step_ = 0; }

 private:
  std::size_t step_ = 0;
};

}  // namespace quillon::shell::unreachable
