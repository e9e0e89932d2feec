// The package download against the world's HTTPS download host, which
// presents a certificate from the world's own authority.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "release_update/download.hpp"
#include "standards/base64.hpp"
#include "standards/sha256.hpp"
#include "test_support/release_versions.hpp"
#include "test_support/release_world.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::newer_version;
using testing_world::add_route;

// The length comes from the view, so a NUL byte inside a body is hashed like the rest. Tests pass
// the result as the published digest and also expect it after "got" in mismatch messages, so its
// letter case has to match what the download prints.
std::string digest_of(std::string_view bytes) {
  return digest::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Routes are JSON, whose strings hold Unicode text; base64 lets a body of arbitrary bytes through
// unchanged.
std::string base64_of(std::string_view bytes) {
  return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string upper(std::string text) {
  // std::toupper is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast to unsigned char first. In a hex digest only a to f change.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so only a comparison with non-empty
  // content also proves that the file is there.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own temporary folder (TMPDIR) and its own package path
// on the download host.
class Download : public testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends SetUp and skips the test body. It has to come first: with an empty world
    // folder, the remove_all below would work on a path relative to the current folder.
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    tmp_ = testing_world::world_dir() / "release-tmp" / test;
    // Several tests leave their package behind, and files_left() must see only what the present
    // run has created.
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // The test's name in the path keeps its routes and logged requests apart from those of the
    // other tests in this fixture.
    path_ = "/native/stable/releases/" + newer_version + "/linux/" + test + ".deb";
    url_ = "https://downloads.quillon.example" + path_;
  }

  // Sets host and path itself, overwriting any in the route. Tests that serve twice count on the
  // newer route taking the place of the older one.
  void serve(json route) {
    route["host"] = "downloads.quillon.example";
    route["path"] = path_;
    add_route(std::move(route));
  }
  // The second argument carries the server's behaviour, such as a status or a delay, beside the
  // body.
  void serve_bytes(std::string_view body, json extra = json::object()) {
    extra["body_base64"] = base64_of(body);
    serve(std::move(extra));
  }

  // Lists direct entries of whatever kind, links and folders included, in no particular order.
  std::vector<fs::path> files_left() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(tmp_)) files.push_back(entry.path());
    return files;
  }

  fs::path tmp_;
  std::string path_;
  std::string url_;
};

// The literal is split because a hex escape takes in every hex digit that follows: in one piece,
// the E of ELF would become part of the escape and give a value too large for a char.
constexpr const char* package =
    "\x7f"
    "ELF pretend package bytes\n";

TEST_F(Download, stores_a_verified_package_under_its_temporary_name_readable_only_by_its_owner) {
  serve_bytes(package);
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->parent_path(), tmp_);
  const std::string file_name = result->filename().string();
  EXPECT_TRUE(std::regex_match(file_name, std::regex(R"(quillon-update-[A-Za-z0-9]{16}\.deb)"))) << file_name;
  EXPECT_EQ(read_file(*result), package);
  struct stat info {};
  // lstat describes the entry itself, so a symbolic link would show up here as a link and fail the
  // regular-file check.
  ASSERT_EQ(::lstat(result->c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask keeps the setuid, setgid and sticky bits beside the nine permission bits, so the mode
  // must be exactly 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const auto requests = testing_world::requests_for(path_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  // The default makes a missing header fail the comparison instead of throwing.
  EXPECT_EQ(requests[0]["headers"].value("Cache-Control", ""), "no-cache");
}

TEST_F(Download, accepts_a_digest_published_in_upper_case_and_names_the_file_after_the_url) {
  serve_bytes(package);
  // The format is empty, so the expected .deb has only the URL's path to come from.
  const auto result = download_and_verify_artifact_blocking(url_, upper(digest_of(package)), "");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->extension(), ".deb");
  EXPECT_EQ(read_file(*result), package);
}

TEST_F(Download, contacts_the_host_as_parsed_not_as_written) {
  serve_bytes(package);
  const auto result =
      download_and_verify_artifact_blocking("https://DOWNLOADS.Quillon.example:443" + path_, digest_of(package), "deb");
  ASSERT_TRUE(result) << result.error();
  const auto requests = testing_world::requests_for(path_);
  ASSERT_EQ(requests.size(), 1u);
  // The capitals and the port are gone from both values: host names ignore case, and 443 is the
  // default port of HTTPS, so it is left out of the Host header.
  EXPECT_EQ(requests[0]["sni"], "downloads.quillon.example");
  EXPECT_EQ(requests[0]["headers"].value("Host", ""), "downloads.quillon.example");
}

TEST_F(Download, refuses_an_error_status_before_creating_any_file) {
  for (int status : {404, 400, 503, 599}) {
    // The digest passed below is that of the error body itself, so a checksum mismatch cannot be
    // what refuses the download; only the status can.
    serve_bytes("not here", {{"status", status}});
    const auto result = download_and_verify_artifact_blocking(url_, digest_of("not here"), "deb");
    ASSERT_FALSE(result) << status;
    // Only the start is compared, since a status such as 599 has no standard reason phrase to
    // expect after the number.
    EXPECT_TRUE(result.error().starts_with("Download server returned error: " + std::to_string(status)))
        << result.error();
    EXPECT_TRUE(files_left().empty()) << status;
  }
}

TEST_F(Download, names_the_status_with_its_reason_phrase) {
  serve_bytes("not here", {{"status", 404}});
  const auto result = download_and_verify_artifact_blocking(url_, digest_of("not here"), "deb");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download server returned error: 404 Not Found");
}

TEST_F(Download, takes_a_redirect_as_the_final_answer_and_fails_its_digest) {
  const std::string moved = "<html>moved</html>";
  serve_bytes(moved, {{"status", 302}, {"redirect", "https://downloads.quillon.example/elsewhere.deb"}});
  const std::string published = digest_of(package);
  const auto result = download_and_verify_artifact_blocking(url_, published, "deb");
  ASSERT_FALSE(result);
  // The "got" digest is that of the redirect's own body, which shows that this body was taken as
  // the package.
  EXPECT_EQ(result.error(),
            "Integrity error: checksum mismatch (expected " + published + ", got " + digest_of(moved) + ")");
  EXPECT_TRUE(testing_world::requests_for("/elsewhere.deb").empty());
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, accepts_an_empty_body_only_with_the_digest_of_empty_input) {
  serve_bytes("");
  const auto empty = download_and_verify_artifact_blocking(url_, digest_of(""), "deb");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(fs::file_size(*empty), 0u);
  // Removed so that the check at the end sees only what the second download leaves; both downloads
  // use the same route.
  fs::remove(*empty);

  const auto other = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(),
            "Integrity error: checksum mismatch (expected " + digest_of(package) + ", got " + digest_of("") + ")");
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, deletes_the_file_when_the_digest_differs_and_shows_both_digests) {
  serve_bytes("tampered bytes");
  // In upper case, to show that the message repeats the published digest as it was given, while
  // the computed one keeps its own form.
  const std::string published = upper(digest_of(package));
  const auto result = download_and_verify_artifact_blocking(url_, published, "deb");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Integrity error: checksum mismatch (expected " + published + ", got " + digest_of("tampered bytes") + ")");
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, tells_a_time_out_before_the_head_from_one_during_the_body) {
  // The limit leaves room for a timely answer on a loaded machine and under
  // the sanitizers; the server's delays are well past it.
  constexpr auto limit = std::chrono::milliseconds(4000);
  // The server holds back its whole answer, so the 4 second limit runs out before there is a
  // status to judge, and the error is that of a failed request.
  serve_bytes(package, {{"delay", 10}});
  const auto before = download_and_verify_artifact_blocking(url_, digest_of(package), "deb", {.time_limit = limit});
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().starts_with("Download request failed: ")) << before.error();
  EXPECT_NE(before.error().find("timed out"), std::string::npos) << before.error();
  EXPECT_TRUE(files_left().empty());

  // Five bytes arrive at once and the rest only after 10 seconds. The limit therefore strikes
  // inside the body, and the message starts differently from the one above.
  serve_bytes(package, {{"delay_body", {{"after", 5}, {"seconds", 10}}}});
  const auto during = download_and_verify_artifact_blocking(url_, digest_of(package), "deb", {.time_limit = limit});
  ASSERT_FALSE(during);
  EXPECT_TRUE(during.error().starts_with("Error during download: ")) << during.error();
  EXPECT_NE(during.error().find("timed out"), std::string::npos) << during.error();
  EXPECT_TRUE(files_left().empty());  // the partial file is deleted as well
}

TEST_F(Download, deletes_the_partial_file_when_the_connection_breaks_during_the_body) {
  // The connection closes after 50,000 of the 100,000 bytes. The digest would not match either, so
  // the expected message also shows that the broken transfer is reported ahead of any checksum.
  serve_bytes(std::string(100000, 'p'), {{"close_after", 50000}});
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Error during download: ")) << result.error();
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, reports_a_server_that_closes_before_answering_as_a_failed_request) {
  serve({{"close_before_head", true}});
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Download request failed: ")) << result.error();
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, is_neither_blocked_nor_misled_by_links_planted_at_package_names) {
  // Another user of the shared folder plants links at names a package could
  // take, all pointing at a file worth protecting.
  const fs::path victim = tmp_.parent_path() / (tmp_.filename().string() + "-victim");
  // The unnamed stream is closed at the end of this statement, so the eight bytes are on file
  // before the links are planted.
  std::ofstream(victim) << "precious";
  const auto links = testing_world::plant_links_at_package_names(tmp_, victim, "deb");
  serve_bytes(package);
  const auto first = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  const auto second = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);  // a new unpredictable name each time
  for (const auto& file : {*first, *second}) {
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("quillon-update-[A-Za-z0-9]{16}\\.deb"))) << file;
    // is_symlink looks at the entry without following it; reading the content alone would not tell
    // a link from a file.
    EXPECT_FALSE(fs::is_symlink(file)) << file;
    EXPECT_EQ(read_file(file), package);
  }
  EXPECT_EQ(read_file(victim), "precious");
  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  // "precious" is eight bytes long; a write through a planted link would have changed the content
  // or this size.
  EXPECT_EQ(info.st_size, 8);
  // The planted links are someone else's: left as they were.
  for (const auto& link : links) EXPECT_EQ(fs::read_symlink(link), victim) << link;
  // The file lies beside tmp_, not in it, so the clearing in SetUp does not reach it.
  fs::remove(victim);
}

TEST_F(Download, keeps_the_file_in_the_temporary_folder_whatever_the_format_says) {
  serve_bytes(package);
  struct Case {
    const char* format;
    const char* extension;
  };
  // The two formats containing path separators are not used as an extension and give way to .deb,
  // while AppImage is kept with its capitals.
  for (const Case& c : {Case{"../../escaped", ".deb"}, Case{"deb/..", ".deb"}, Case{"AppImage", ".AppImage"}}) {
    const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), c.format);
    ASSERT_TRUE(result) << c.format << ": " << result.error();
    EXPECT_EQ(result->parent_path(), tmp_) << c.format;
    EXPECT_EQ(result->extension(), c.extension) << c.format;
  }
  // This is where "../../escaped" leads from tmp_: two levels up, into the world's folder.
  EXPECT_FALSE(fs::exists(tmp_.parent_path().parent_path() / "escaped"));
}

TEST_F(Download, names_the_file_by_an_absolute_path_under_a_relative_tmpdir) {
  const fs::path here = fs::current_path();
  // The bare folder name put into TMPDIR below resolves to tmp_ only from its parent folder.
  fs::current_path(tmp_.parent_path());
  ::setenv("TMPDIR", tmp_.filename().c_str(), 1);
  serve_bytes(package);
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  // The current folder belongs to the whole process, so it is restored before an assertion can
  // leave the test early.
  fs::current_path(here);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_absolute()) << *result;
  EXPECT_EQ(result->parent_path(), tmp_);
}

TEST_F(Download, reports_a_temporary_folder_that_does_not_exist) {
  ::setenv("TMPDIR", (tmp_ / "missing").c_str(), 1);
  serve_bytes(package);
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(package), "deb");
  ASSERT_FALSE(result);
  // The ending is the system's text for ENOENT: the missing folder is reported, not created.
  EXPECT_EQ(result.error(), "Failed to create temporary update file: No such file or directory");
}

TEST_F(Download, deletes_the_partial_file_when_the_disk_is_full) {
  // A small file system of its own stands in for a full disk.
  const fs::path small = tmp_ / "small";
  fs::create_directories(small);
  // Mounting needs the privilege to do so; without it the test ends here, before anything is
  // written.
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=64k quillon-small " + small.string()).c_str()), 0);
  ::setenv("TMPDIR", small.c_str(), 1);
  // 1 MiB against a file system of 64 KiB, so writing has to fail partway through the body.
  const std::string big(1 << 20, 'b');
  serve_bytes(big);
  const auto result = download_and_verify_artifact_blocking(url_, digest_of(big), "deb");
  // Looked at while still mounted: after the unmount, the path shows the plain folder underneath,
  // which is empty whatever the download left.
  const bool empty_after = fs::is_empty(small);
  (void)std::system(("umount " + small.string()).c_str());
  // The assertions wait until after the unmount, since an early return would leave the mount in
  // place and get in the way of the next run's remove_all.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to write update chunk: No space left on device");
  EXPECT_TRUE(empty_after);
}

TEST_F(Download, refuses_a_server_whose_certificate_does_not_name_the_host) {
  // The world's server answers on localhost too, with a certificate that
  // does not name it.
  const auto result = download_and_verify_artifact_blocking("https://localhost" + path_, digest_of(package), "deb");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Download request failed: ")) << result.error();
  // No request was logged, so the connection was given up before the path was sent.
  EXPECT_TRUE(testing_world::requests_for(path_).empty());
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Download, refuses_a_url_that_is_not_https) {
  // The route and the digest both fit, so neither a missing package nor a mismatch can explain the
  // refusal.
  serve_bytes(package);
  const auto result =
      download_and_verify_artifact_blocking("http://downloads.quillon.example" + path_, digest_of(package), "deb");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Download request failed: ")) << result.error();
  EXPECT_TRUE(files_left().empty());
}

// The reports of one download, as they came.
class Reports {
 public:
  // The callback keeps a pointer to this object, which must therefore outlive the download. It may
  // run on another thread than the reader, hence the lock.
  std::function<void(const DownloadProgress&)> sink() {
    return [this](const DownloadProgress& progress) {
      std::lock_guard lock(mutex_);
      seen_.push_back(progress);
    };
  }
  // Returns a copy taken under the lock, so the caller can walk through it while reports still
  // arrive.
  std::vector<DownloadProgress> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<DownloadProgress> seen_;
};

// Served by the world in 64 KiB pieces, which it can pace.
constexpr std::uint64_t slow_package_size = 600'000;
// Size and seed must equal those in the route below: the world makes the body from them, and the
// tests compare it with the digest of these bytes.
const std::string slow_package = testing_world::package_bytes(slow_package_size, "slow");
const nlohmann::json slow_package_route = {{"package", {{"size", slow_package_size}, {"seed", "slow"}}}};

TEST_F(Download, reports_rising_amounts_against_the_announced_length_at_most_ten_times_a_second) {
  json route = slow_package_route;
  // Pacing stretches the transfer, so that reports can fall due between the first and the last.
  route["rate"] = 400'000;
  serve(route);
  Reports reports;
  const auto began = std::chrono::steady_clock::now();
  const auto result =
      download_and_verify_artifact_blocking(url_, digest_of(slow_package), "deb", {.on_progress = reports.sink()});
  // Covers the whole call, and so at least the span of the reports. The bound below divides it by
  // the interval and rounds down: 1.57 seconds at an interval of 100 ms would allow 15 reports
  // between the first and the last.
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(result) << result.error();
  const auto seen = reports.seen();
  // The first, the last and at least one between them. This also keeps the later size() - 2 from
  // wrapping round, as the size is unsigned.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (DownloadProgress{.received = 0, .total = slow_package_size}));
  EXPECT_EQ(seen.back(), (DownloadProgress{.received = slow_package_size, .total = slow_package_size}));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].total, slow_package_size);
    // Equal neighbours are allowed, as a report may come with no new bytes since the one before.
    EXPECT_GE(seen[i].received, seen[i - 1].received) << i;
  }
  // Some reports came while the body was arriving, not only at its ends.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const DownloadProgress& s) { return s.received > 0 && s.received < slow_package_size; }));
  // Besides the first and the last, each report comes a full interval after
  // the one before, so however slow the machine, the whole download holds
  // no more than this many (one per piece of the body would be far more).
  EXPECT_LE(seen.size() - 2, static_cast<std::size_t>(took / progress_report_interval)) << seen.size();
  fs::remove(*result);
}

TEST_F(Download, reports_the_amount_alone_when_the_server_announces_no_length) {
  json route = slow_package_route;
  route["rate"] = 400'000;
  // A chunked answer carries no Content-Length, so the total stays unset even in the last report.
  route["chunked"] = true;
  serve(route);
  Reports reports;
  const auto result =
      download_and_verify_artifact_blocking(url_, digest_of(slow_package), "deb", {.on_progress = reports.sink()});
  ASSERT_TRUE(result) << result.error();
  const auto seen = reports.seen();
  // Without this, the loop below would pass on an empty list, and back() needs an element.
  ASSERT_GE(seen.size(), 2u);
  for (const auto& s : seen) EXPECT_EQ(s.total, std::nullopt);
  EXPECT_EQ(seen.back().received, slow_package_size);
  fs::remove(*result);
}

// Cancelling, whatever the transfer waits for: a server that has not
// answered yet, and one that stalls in the middle of the body. The stop
// wakes the transfer's wait at once; curl's own progress check would only
// notice after up to a second.
TEST_F(Download, a_stop_request_ends_a_waiting_transfer_at_once_and_leaves_no_file) {
  struct Case {
    const char* name;
    nlohmann::json answer;
    std::uint64_t stop_after_bytes;  // 0: once the request has arrived
  };
  // 131,072 bytes are two of the world's 64 KiB pieces. In the second case the stop is therefore
  // held back until a partial file exists, which the download then has to delete.
  const Case cases[] = {
      {"before the head", {{"delay", 60}}, 0},
      {"in a stalled body", {{"delay_body", {{"after", 131'072}, {"seconds", 60}}}}, 131'072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json route = c.answer;
    // Adds the package's key to the server's behaviour; the two share no key, so both take effect.
    route.update(slow_package_route);
    serve(route);
    // Both cases use the same path, so the second finds the first one's request in the log
    // already. Only a count above this one, taken before the download starts, means a new request.
    const std::size_t requests_before = testing_world::requests_for(path_).size();
    Reports reports;
    std::stop_source cancel;
    // The async policy forces a thread of its own; a deferred call would not start before get().
    // The future's destructor waits for the download, and as it is declared last it goes first,
    // while the reports and the stop source still exist.
    auto download = std::async(std::launch::async, [&] {
      return download_and_verify_artifact_blocking(url_, digest_of(slow_package), "deb",
                                                   {.on_progress = reports.sink(), .stop = cancel.get_token()});
    });
    // Until the server waits: it logs the request once it has read its
    // head, and then pauses before its answer or in the middle of the body,
    // by when the file holds all it sent.
    const auto waiting = [&] {
      if (testing_world::requests_for(path_).size() == requests_before) return false;
      if (c.stop_after_bytes == 0) return true;
      const auto files = files_left();
      return files.size() == 1 && fs::file_size(files[0]) >= c.stop_after_bytes;
    };
    // 3000 tries with pauses of 10 ms give the server at least 30 seconds to reach its pause.
    for (int tries = 0; !waiting(); ++tries) {
      ASSERT_LT(tries, 3000) << "the server never began to wait";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Taken before the request, because request_stop() runs the registered stop callbacks on this
    // thread before it returns, and their time counts too.
    const auto asked = std::chrono::steady_clock::now();
    cancel.request_stop();
    // Well short of the server's pause: the stop did not wait for it.
    ASSERT_EQ(download.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    const auto result = download.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), cancelled_download_message);
    EXPECT_TRUE(files_left().empty());
    const auto seen = reports.seen();
    // A stop before the head may come before any report, and back() needs an element.
    if (!seen.empty()) {
      // The limit is what the server had sent when it paused: nothing in the first case, 131,072
      // bytes in the second.
      EXPECT_LE(seen.back().received, c.stop_after_bytes);
    }
    // A property recorded again under the same name replaces the earlier value, so each case gets
    // its own: stop_ms_head and stop_ms_body.
    RecordProperty(std::string("stop_ms_") + (c.stop_after_bytes > 0 ? "body" : "head"), std::to_string(took.count()));
    std::printf("[ figure   ] %s: the download ended %lld ms after the stop request\n", c.name,
                static_cast<long long>(took.count()));
  }
}

}  // namespace
}  // namespace quillon::release
