// The update client while the download host's name is being looked up and
// the lookup does not return, as with a name server behind a VPN that is
// down: the time limits and a stop still end the request at once.
//
// This test program defines getaddrinfo itself. A definition in the
// executable comes first in the process's symbol lookup, so it stands in
// for the C library's in every library, libcurl's resolver thread included:
// the machine's name service, at the edge of the process.

#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "release_update/check.hpp"
#include "release_update/download.hpp"
#include "test_support/release_versions.hpp"
#include "test_support/release_world.hpp"

namespace {

// While set, lookups of this host wait until they are let go.
std::mutex held_mutex;
std::condition_variable let_go;
bool holding = false;  // guarded by held_mutex
int held = 0;          // guarded by held_mutex: lookups waiting now

// A held lookup is never kept longer than this, so a failing test ends.
constexpr auto longest_hold = std::chrono::seconds(60);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using Next = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Next>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, "downloads.quillon.example") == 0) {
    std::unique_lock lock(held_mutex);
    ++held;
    let_go.notify_all();
    let_go.wait_for(lock, longest_hold, [] { return !holding; });
    --held;
    let_go.notify_all();
  }
  return next(node, service, hints, res);
}

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a request may take to end once its limit has run out or it has
// been stopped: the loop that drives the transfer looks at least once a
// second, and a loaded machine under the sanitizers adds to that. Far below
// longest_hold, so that a request that waits for the lookup fails.
constexpr auto prompt_end = 10s;

class HeldLookup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
    std::lock_guard lock(held_mutex);
    holding = true;
  }
  void TearDown() override {
    std::unique_lock lock(held_mutex);
    holding = false;
    let_go.notify_all();
    // The resolver threads that were left to their lookups end with them.
    let_go.wait_for(lock, longest_hold, [] { return held == 0; });
  }
  static void wait_until_held() {
    std::unique_lock lock(held_mutex);
    ASSERT_TRUE(let_go.wait_for(lock, longest_hold, [] { return held > 0; })) << "no lookup came";
  }
  static std::vector<fs::path> update_files() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temporary_folder()))
      if (entry.path().filename().string().starts_with("quillon-update-")) found.push_back(entry.path());
    return found;
  }
  const std::string package_url =
      "https://downloads.quillon.example/native/stable/releases/" + test::newer_version + "/linux/quillon.deb";
};

template <class F>
auto timed(F&& work, std::chrono::steady_clock::duration& took) {
  const auto started = std::chrono::steady_clock::now();
  auto result = work();
  took = std::chrono::steady_clock::now() - started;
  return result;
}

TEST_F(HeldLookup, a_check_ends_at_its_time_limit_with_the_connection_message) {
  std::chrono::steady_clock::duration took{};
  const auto checked =
      timed([] { return check_blocking(test::running_version, "linux", "x86_64", {.time_limit = 1s}); }, took);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Could not check for updates. Check your connection and try again.");
  EXPECT_LT(took, prompt_end);
}

TEST_F(HeldLookup, a_download_ends_at_its_time_limit_and_leaves_no_file) {
  std::chrono::steady_clock::duration took{};
  const auto downloaded = timed(
      [this] {
        return download_and_verify_artifact_blocking(package_url, std::string(64, 'a'), "deb", {.time_limit = 1s});
      },
      took);
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(downloaded.error().starts_with("Download request failed: ")) << downloaded.error();
  EXPECT_LT(took, prompt_end);
  EXPECT_EQ(update_files(), std::vector<fs::path>{});
}

TEST_F(HeldLookup, a_stopped_download_ends_at_once_and_leaves_no_file) {
  std::stop_source stop;
  auto downloading = std::async(std::launch::async, [&] {
    return download_and_verify_artifact_blocking(package_url, std::string(64, 'a'), "deb", {.stop = stop.get_token()});
  });
  wait_until_held();
  const auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(downloading.wait_for(prompt_end), std::future_status::ready);
  std::cerr << "[ figure ] a stop during a held lookup returned after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
            << " ms\n";
  const auto downloaded = downloading.get();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), cancelled_download_message);
  EXPECT_EQ(update_files(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace quillon::release
