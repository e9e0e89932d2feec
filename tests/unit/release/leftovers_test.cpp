#include "release_update/leftovers.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Leftovers : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillon-leftovers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path package(const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "package";
    packages_.created(path);
    return path;
  }

  fs::path dir_;
  TemporaryPackages packages_;
};

TEST_F(Leftovers, deletes_every_temporary_package_when_nothing_runs) {
  const fs::path a = package("quillon-update-a.deb");
  const fs::path b = package("quillon-update-b.rpm");
  const fs::path removed = package("quillon-update-c.deb");
  packages_.remove(removed);
  EXPECT_FALSE(fs::exists(removed));
  std::ofstream(dir_ / "someone-elses") << "kept";
  EXPECT_TRUE(packages_.clear_before_exit(1s));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(dir_ / "someone-elses"));
}

TEST_F(Leftovers, waits_for_an_installation_under_way_before_deleting_its_package) {
  auto work = packages_.begin();
  ASSERT_TRUE(work);
  const fs::path file = package("quillon-update-x.deb");
  auto cleared = std::async(std::launch::async, [this] { return packages_.clear_before_exit(60s); });
  while (!packages_.ending_token().stop_requested()) std::this_thread::yield();
  // The package tool may not have opened the file yet: it stays.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(cleared.wait_for(0s), std::future_status::timeout);
  work.reset();  // the tool has ended
  EXPECT_TRUE(cleared.get());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Leftovers, starts_no_work_and_stops_downloads_once_the_program_is_ending) {
  EXPECT_TRUE(packages_.begin());
  EXPECT_FALSE(packages_.ending_token().stop_requested());
  const std::stop_token downloads = packages_.ending_token();
  EXPECT_FALSE(downloads.stop_requested());
  EXPECT_TRUE(packages_.clear_before_exit(1s));
  EXPECT_TRUE(packages_.ending_token().stop_requested());
  EXPECT_TRUE(downloads.stop_requested());
  EXPECT_FALSE(packages_.begin());
}

TEST_F(Leftovers, an_interrupted_wait_ends_at_once_and_deletes_the_package_all_the_same) {
  auto work = packages_.begin();
  const fs::path file = package("quillon-update-z.deb");
  std::stop_source termination;
  auto cleared = std::async(std::launch::async, [&] {
    return packages_.clear_before_exit(std::chrono::minutes(10), termination.get_token());
  });
  while (!packages_.ending_token().stop_requested()) std::this_thread::yield();
  termination.request_stop();
  ASSERT_EQ(cleared.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(cleared.get());  // the tool had not ended
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Leftovers, leaves_the_package_to_a_tool_still_running_at_the_limit) {
  auto work = packages_.begin();
  const fs::path file = package("quillon-update-y.deb");
  EXPECT_FALSE(packages_.clear_before_exit(10ms));
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace quillon::release
