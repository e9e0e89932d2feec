/*
 * Keeps the latest list of URLs and passes each new list to the listeners, with one mutex guarding
 * both.
 */
#include "auth/opened_urls.hpp"

namespace quillon::auth {

void OpenedUrls::record(std::vector<url::Url> urls) {
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because the listeners below still read urls.
    urls_ = urls;
    // A listener added after this snapshot is not called for this list.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) (*listener)(urls);
}

std::optional<std::vector<url::Url>> OpenedUrls::current() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

void OpenedUrls::add_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::make_shared<const Listener>(std::move(listener)));
}

OpenedUrls& opened_urls() {
  static OpenedUrls record;
  return record;
}

}  // namespace quillon::auth
