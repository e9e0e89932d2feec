// The URLs most recently opened through the program's scheme, with the
// parties that want to hear about new ones. Written from the thread that
// serves forwarded launches and read on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "standards/url.hpp"

namespace quillon::auth {

class OpenedUrls {
 public:
  using Listener = std::function<void(const std::vector<url::Url>&)>;

  // Replaces the record, then calls every listener with the new list on the
  // calling thread. Listeners run without the lock held, so they may read
  // the record themselves.
  void record(std::vector<url::Url> urls);
  [[nodiscard]] std::optional<std::vector<url::Url>> current() const;
  // Listeners are added for the life of the record and never removed.
  void add_listener(Listener listener);

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<url::Url>> urls_;
  std::vector<std::shared_ptr<const Listener>> listeners_;
};

// The one record of this process.
[[nodiscard]] OpenedUrls& opened_urls();

}  // namespace quillon::auth
