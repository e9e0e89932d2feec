#include "single_instance_hook.hpp"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "quillon/build_settings.hpp"
#include "single_instance/single_instance.hpp"

namespace quillon::launch {
namespace {

// The service of this process, while it owns the name; the launcher reaches
// it once more at exit to release the name.
std::weak_ptr<single_instance::Service> owned_service;

}  // namespace

std::function<void(HandOverCallback)> claim_single_instance(const Launch& launch) {
  std::vector<std::string> argv{program_invocation_name};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  auto claim = single_instance::claim_or_hand_over(build::single_instance_bus_name, argv);
  switch (claim.outcome) {
    case single_instance::Claim::Outcome::handed_over:
      // Nothing was loaded and nothing printed: end here.
      std::fflush(stdout);
      std::_Exit(0);
    case single_instance::Claim::Outcome::no_bus:
      return {};
    case single_instance::Claim::Outcome::first_instance:
      break;
  }
  std::shared_ptr<single_instance::Service> service = std::move(claim.service);
  owned_service = service;
  return [service](HandOverCallback callback) {
    service->set_handler([callback = std::move(callback)](const std::vector<std::string>& forwarded) {
      HandOver hand_over;
      if (!forwarded.empty()) hand_over.args.assign(forwarded.begin() + 1, forwarded.end());
      callback(std::move(hand_over));
    });
  };
}

void release_single_instance() {
  if (auto service = owned_service.lock()) service->release_name();
}

bool reclaim_single_instance() {
  auto service = owned_service.lock();
  return service && service->reclaim_name();
}

}  // namespace quillon::launch
