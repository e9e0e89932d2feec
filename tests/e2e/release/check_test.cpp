// The update check against the world's download host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "release_update/check.hpp"
#include "test_support/release_manifest.hpp"
#include "test_support/release_versions.hpp"
#include "test_support/release_world.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::newer_version;
using test::running_version;

// The time limit of the checks that a late answer must outlast. It leaves
// room for a timely answer on a loaded machine and under the sanitizers,
// where a TLS handshake alone can take more than a second; the server's
// delays are well past it.
constexpr auto late_answer_limit = std::chrono::milliseconds(4000);

// Has the length of a SHA-256 in hex but belongs to no real bytes: these tests serve no package,
// they only compare the value the check hands on.
const std::string digest(64, 'c');

// The primary artifact is a .deb named after the version; `artifacts` adds further packages beside
// it, none by default.
json manifest(const std::string& version, json artifacts = json::array()) {
  return testing_world::release_manifest(
      version,
      testing_world::release_artifact(testing_world::release_package_url(version, "quillon_" + version + "_amd64.deb"),
                                      digest),
      std::move(artifacts));
}

// Each test publishes an answer with serve() and then runs one blocking check. The tools folder
// carries the test's name, so a tool planted by one test does not change the package kind another
// one sees.
class Check : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
    // A folder of package tools of our choosing stands in for /usr/bin.
    bin_ = testing_world::world_dir() / "release-bin" / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(bin_);
    options_.bin_dir = bin_;
    ::unsetenv("APPIMAGE");
  }
  // An empty file is enough, as the tests need the tool to be found, not to run.
  void has_tool(const char* name) { std::ofstream(bin_ / name) << ""; }
  // Host and path are set last and override whatever the route holds. Tests that call this
  // repeatedly count on the newest route being the one that answers.
  void serve(json route) {
    route["host"] = "downloads.quillon.example";
    route["path"] = "/native/stable/latest/download-manifest.json";
    testing_world::add_route(std::move(route));
  }
  Result<Decision> run() { return check_blocking(running_version, "linux", "x86_64", options_); }
  // The ASSERT leaves only this helper, before error() is read on a success; the calling test goes
  // on with its next case.
  void expect_failure(const std::string& message) {
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), message);
  }

  fs::path bin_;
  CheckOptions options_;
};

TEST_F(Check, finds_the_running_release_up_to_date_and_asks_for_a_fresh_copy) {
  // The request log may already hold entries from earlier checks, so the test counts from here:
  // exactly one more must appear.
  const auto already = testing_world::requests_for("/native/stable/latest/download-manifest.json").size();
  serve({{"json", manifest(running_version)}});
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::holds_alternative<UpToDate>(*result));
  const auto requests = testing_world::requests_for("/native/stable/latest/download-manifest.json");
  ASSERT_EQ(requests.size(), already + 1);
  EXPECT_EQ(requests.back()["method"], "GET");
  EXPECT_EQ(requests.back()["headers"].value("Cache-Control", ""), "no-cache");
}

// The machine has rpm while the primary artifact is a .deb, so the offer must come from the
// additional list. The manifest's "x64" has to match the "x86_64" given to the check.
TEST_F(Check, offers_the_package_of_the_installed_kind) {
  has_tool("rpm");
  const std::string rpm_url = testing_world::release_package_url(newer_version, "quillon.x86_64.rpm");
  serve({{"json",
          manifest(newer_version, json::array({testing_world::release_artifact(rpm_url, digest, "rpm", "x64")}))}});
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(std::holds_alternative<AvailableUpdate>(*result));
  EXPECT_EQ(std::get<AvailableUpdate>(*result), (AvailableUpdate{newer_version, rpm_url, digest, "rpm"}));
}

// Two things are wrong at once: no rpm is published for a machine with rpm, and the channel is not
// stable. The message shows which is reported first.
TEST_F(Check, gives_the_format_preference_message_before_the_evaluation) {
  has_tool("rpm");
  json m = manifest(newer_version);
  m["channel"] = "beta";
  serve({{"json", m}});
  expect_failure("No update is published for this package format yet.");
}

// No package tool is planted, so the format preference raises no objection and the version suffix
// decides.
TEST_F(Check, gives_the_evaluation_message_last) {
  serve({{"json", manifest(newer_version + "-rc.1")}});
  expect_failure("The stable release service returned a preview version.");
}

TEST_F(Check, reports_an_error_status_as_an_unavailable_service) {
  for (int status : {503, 404, 400, 599}) {
    // The body is a valid manifest, so only the status can make the check fail.
    serve({{"json", manifest(newer_version)}, {"status", status}});
    expect_failure("The update service is unavailable. Try again later.");
  }
}

// Unlike the 4xx and 5xx answers, a 302 gets as far as its body, which is no JSON. The empty
// request list for the target proves the redirect was not followed.
TEST_F(Check, reads_a_redirect_as_the_answer_and_finds_no_manifest_in_it) {
  serve({{"status", 302}, {"redirect", "https://downloads.quillon.example/elsewhere.json"}, {"body", "<p>moved</p>"}});
  expect_failure("The release service returned invalid update information.");
  EXPECT_TRUE(testing_world::requests_for("/elsewhere.json").empty());
}

TEST_F(Check, refuses_bodies_that_are_not_a_complete_manifest) {
  // Complete on its own, so the cases built on it fail only through the trailing text or the early
  // end.
  const std::string valid = manifest(newer_version).dump();
  for (const json& route : {
           json{{"body", "not json"}},
           json{{"body", valid + " x"}},
           json{{"body", ""}},
           json{{"body", valid}, {"close_after", 40}},  // the body breaks off
           json{{"body", std::string(manifest_body_limit + 1, ' ')}},
       }) {
    serve(route);
    expect_failure("The release service returned invalid update information.");
  }
}

TEST_F(Check, reports_a_server_that_does_not_answer_or_answers_too_late_as_no_connection) {
  serve({{"close_before_head", true}});
  expect_failure("Could not check for updates. Check your connection and try again.");
  // Set only now: the closed connection above fails without any waiting. Here the 4 s limit runs
  // out well before the 10 s delay ends.
  options_.time_limit = late_answer_limit;
  serve({{"json", manifest(newer_version)}, {"delay", 10}});
  expect_failure("Could not check for updates. Check your connection and try again.");
}

// The limit covers the body too. As the answer has already begun when time runs out, the message
// is the one for a broken manifest, not the one for a missing connection.
TEST_F(Check, reports_a_body_that_outlasts_the_time_limit_as_invalid_information) {
  options_.time_limit = late_answer_limit;
  serve({{"json", manifest(newer_version)}, {"delay_body", {{"after", 10}, {"seconds", 10}}}});
  expect_failure("The release service returned invalid update information.");
}

}  // namespace
}  // namespace quillon::release
