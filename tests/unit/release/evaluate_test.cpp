/*
 * Tests the decision whether a release manifest offers an update, down to the exact failure
 * message. Each table row starts from the same valid manifest, applies one edit and hands the
 * result to decide_update with a running version, a platform and a processor. One table holds the
 * failures and the order of the checks, another the offers and up-to-date answers, and a third the
 * ordering of versions. The remaining tests call prefer_format and preferred_package_format
 * directly; the latter reads APPIMAGE and a folder of tools, which a fixture replaces and
 * restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "release_update/evaluate.hpp"

namespace quillon::release {
namespace {

// decide_update takes the running version as an argument, so these cases
// use an example release line of their own (4.1.x), not this build's.
const std::string digest(64, 'a');
// The path repeats the version and the platform of the manifest, and the url check compares them.
// A row that changes the version and expects success must therefore change the url too.
const std::string release_url =
    "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/quillon_4.1.50_amd64.deb";

// Gives each entry the same well-formed digest, so a row fails on its digest only when its edit
// changes it.
Artifact artifact(std::string url, std::string architecture, std::string format) {
  return Artifact{std::move(url), std::move(architecture), digest, std::move(format)};
}

// A manifest that offers 4.1.50 as a Debian package for x86_64.
Manifest newer_release() {
  // The values fit the arguments the tests pass for channel, platform and processor, so the
  // unedited manifest is a valid offer to a running 4.1.49. The list of further artifacts starts
  // empty, which leaves only the deb primary.
  Manifest m{.appId = "quillon-native-app", .channel = "stable", .version = "4.1.50", .platforms = {}};
  m.platforms["linux"] = Platform{artifact(release_url, "x86_64", "deb"), {}};
  return m;
}

// at() throws when there is no linux entry, so an edit must not call this, or set_url, after
// clearing the platforms.
Artifact& primary(Manifest& m) { return m.platforms.at("linux").primaryArtifact; }

void set_url(Manifest& m, std::string url) { primary(m).versionedUrl = std::move(url); }

// One failing decision. Where a row breaks two things at once, the expected message shows which
// check comes first.
struct Case {
  // Also becomes part of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void(Manifest&)> edit;
  std::optional<std::string> preferred;  // the installation's package format
  const char* message;                   // nullptr: no failure
  // Stands last with a default so that rows can leave it out; only the row about the running
  // version sets it.
  const char* running = "4.1.49";
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing test would print the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The same text covers the url rules and the digest rules, so it cannot tell which one failed.
// That is why each row expecting it breaks a single property of an otherwise valid artifact.
constexpr const char* unverifiable = "The release download could not be verified.";
constexpr const char* no_format = "No update is published for this package format yet.";

class Decide : public testing::TestWithParam<Case> {};

// Comparing the whole message also proves the order of the checks, since a later check would
// answer with another text.
TEST_P(Decide, fails_with_the_first_failing_check_in_order) {
  Manifest m = newer_release();
  GetParam().edit(m);
  // The manifest is moved away, so each test builds its own and does not look at it again
  // afterwards.
  const auto decision = decide_update(std::move(m), GetParam().preferred, GetParam().running, "linux", "x86_64");
  // Has to be an ASSERT: error() may only be asked of a decision that failed.
  ASSERT_FALSE(decision) << GetParam().name;
  EXPECT_EQ(decision.error(), GetParam().message);
}

const auto nothing = [](Manifest&) {};

INSTANTIATE_TEST_SUITE_P(
    Messages, Decide,
    testing::Values(
        // The package-format preference comes before everything else.
        Case{"no_linux_entry_with_a_preference", [](Manifest& m) { m.platforms.clear(); }, "deb",
             "No update is published for this platform."},
        Case{"no_linux_entry_without_a_preference", [](Manifest& m) { m.platforms.clear(); }, std::nullopt,
             "No published linux update is available through this release channel yet."},
        Case{"wanted_format_missing_beats_the_channel", [](Manifest& m) { m.channel = "beta"; }, "rpm", no_format},
        Case{"format_compared_case_sensitively", nothing, "DEB", no_format},
        // Then evaluate, in its order.
        Case{"other_channel", [](Manifest& m) { m.channel = "beta"; }, std::nullopt,
             "The release service returned an unexpected application or channel."},
        Case{"other_application_beats_an_invalid_version",
             [](Manifest& m) {
               // Differs from the expected id only in its first letter, so the comparison must
               // respect case. The version "x" is invalid as well, but the application message
               // comes first.
               m.appId = "Quillon-native-app";
               m.version = "x";
             },
             std::nullopt, "The release service returned an unexpected application or channel."},
        Case{"invalid_running_version_beats_invalid_release_version", [](Manifest& m) { m.version = "x"; },
             std::nullopt, "The installed version is invalid.", "0.1"},
        Case{"release_version_with_leading_v", [](Manifest& m) { m.version = "v4.1.50"; }, std::nullopt,
             "The release version is invalid."},
        Case{"release_version_with_two_numbers", [](Manifest& m) { m.version = "0.1"; }, std::nullopt,
             "The release version is invalid."},
        Case{"release_version_with_leading_zero", [](Manifest& m) { m.version = "4.01.50"; }, std::nullopt,
             "The release version is invalid."},
        Case{"release_version_with_white_space", [](Manifest& m) { m.version = " 4.1.50"; }, std::nullopt,
             "The release version is invalid."},
        Case{"preview_although_newer", [](Manifest& m) { m.version = "4.1.50-rc.1"; }, std::nullopt,
             "The stable release service returned a preview version."},
        Case{"preview_beats_missing_platform",
             [](Manifest& m) {
               // A preview is refused before the platform is looked up: with the platforms cleared
               // too, the answer is still the preview message.
               m.version = "4.1.50-rc.1";
               m.platforms.clear();
             },
             std::nullopt, "The stable release service returned a preview version."},
        Case{"other_platform_only",
             [](Manifest& m) {
               // The copy has to come before the erase, because at("linux") would throw once the
               // entry is gone.
               m.platforms["windows"] = m.platforms.at("linux");
               m.platforms.erase("linux");
             },
             std::nullopt, "No published linux update is available through this release channel yet."},
        Case{"foreign_architecture", [](Manifest& m) { primary(m).architecture = "aarch64"; }, std::nullopt,
             "No compatible update is published for this processor yet."},
        Case{"architecture_compared_case_sensitively", [](Manifest& m) { primary(m).architecture = "X86_64"; },
             std::nullopt, "No compatible update is published for this processor yet."},
        Case{"architecture_beats_bad_url",
             [](Manifest& m) {
               // Both the processor and the url are wrong here. The processor message shows that
               // the url is not parsed until the architecture fits.
               primary(m).architecture = "arm64";
               set_url(m, "not a url");
             },
             std::nullopt, "No compatible update is published for this processor yet."},
        // The preferred entry becomes primary even when its architecture
        // does not fit; the next entry of that format is never tried.
        Case{"first_preferred_entry_with_foreign_architecture",
             [](Manifest& m) {
               m.platforms.at("linux").artifacts = {
                   artifact("https://downloads.quillon.example/native/stable/releases/4.1.50/linux/a.rpm", "aarch64",
                            "rpm"),
                   artifact("https://downloads.quillon.example/native/stable/releases/4.1.50/linux/x.rpm", "x86_64",
                            "rpm")};
             },
             "rpm", "No compatible update is published for this processor yet."},
        Case{"relative_url", [](Manifest& m) { set_url(m, "/native/stable/releases/4.1.50/linux/q.deb"); },
             std::nullopt, "Invalid release download URL."},
        Case{"unparsable_url", [](Manifest& m) { set_url(m, "https://downloads.quillon.example:99999/x"); },
             std::nullopt, "Invalid release download URL."},
        Case{"invalid_url_beats_bad_digest",
             [](Manifest& m) {
               // The bracket of the IPv6 host is never closed, so the url cannot be parsed. The
               // digest is bad too, and would give the other message if it were checked first.
               set_url(m, "https://[::1/");
               primary(m).sha256 = "x";
             },
             std::nullopt, "Invalid release download URL."},
        Case{"other_port",
             [](Manifest& m) {
               // Parses well, so it gets past the invalid-url message and fails on the port, which
               // has to be 443.
               set_url(m, "https://downloads.quillon.example:8443/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"plain_http",
             [](Manifest& m) {
               set_url(m, "http://downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"http_on_port_443",
             [](Manifest& m) {
               // The port is the right one here, so only the scheme can make this fail. A check of
               // host and port alone would let it through.
               set_url(m, "http://downloads.quillon.example:443/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"query", [](Manifest& m) { set_url(m, release_url + "?v=1"); }, std::nullopt, unverifiable},
        Case{"empty_query", [](Manifest& m) { set_url(m, release_url + "?"); }, std::nullopt, unverifiable},
        Case{"fragment", [](Manifest& m) { set_url(m, release_url + "#top"); }, std::nullopt, unverifiable},
        Case{"empty_fragment", [](Manifest& m) { set_url(m, release_url + "#"); }, std::nullopt, unverifiable},
        Case{"user_name",
             [](Manifest& m) {
               // User name and password are tested apart: this url has only a name and the next
               // only a password, so a check of just one of them would miss a row.
               set_url(m, "https://me@downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"password_only",
             [](Manifest& m) {
               set_url(m, "https://:pw@downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"other_host",
             [](Manifest& m) { set_url(m, "https://evil.example/native/stable/releases/4.1.50/linux/q.deb"); },
             std::nullopt, unverifiable},
        Case{"subdomain_of_the_host",
             [](Manifest& m) {
               set_url(m, "https://x.downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"host_with_trailing_dot",
             [](Manifest& m) {
               // DNS treats the name with a final dot as the same host, but the comparison is by
               // text and refuses it.
               set_url(m, "https://downloads.quillon.example./native/stable/releases/4.1.50/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"other_platform_path",
             [](Manifest& m) {
               set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.50/windows/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"version_segment_is_a_prefix",
             [](Manifest& m) {
               // 4.1.5 is the start of 4.1.50 as text. The version must match as a whole path
               // segment, up to the slash.
               set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.5/linux/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"path_without_trailing_platform_slash",
             [](Manifest& m) { set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.50/linux"); },
             std::nullopt, unverifiable},
        Case{"dot_segments_leave_the_release_folder",
             [](Manifest& m) {
               // The raw text begins with the right folder, but the three ".." remove linux,
               // 4.1.50 and releases, which leaves /native/stable/other/q.deb. The path must be
               // compared after it is resolved.
               set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/../../../other/q.deb");
             },
             std::nullopt, unverifiable},
        Case{"digest_of_63_digits", [](Manifest& m) { primary(m).sha256 = std::string(63, 'a'); }, std::nullopt,
             unverifiable},
        Case{"digest_of_65_digits", [](Manifest& m) { primary(m).sha256 = std::string(65, 'a'); }, std::nullopt,
             unverifiable},
        Case{"digest_with_letter_beyond_f", [](Manifest& m) { primary(m).sha256 = std::string(63, 'a') + "g"; },
             std::nullopt, unverifiable},
        Case{"digest_with_white_space", [](Manifest& m) { primary(m).sha256 = std::string(63, 'a') + " "; },
             std::nullopt, unverifiable}),
    [](const auto& info) { return std::string(info.param.name); });

// One decision that succeeds. The expected update is compared field by field: version, url, digest
// and format, each as published.
struct Offer {
  const char* name;
  std::function<void(Manifest&)> edit;
  std::optional<std::string> preferred;
  std::optional<AvailableUpdate> expected;  // nothing: up to date
};

void PrintTo(const Offer& o, std::ostream* out) { *out << o.name; }

class DecideOffer : public testing::TestWithParam<Offer> {};

TEST_P(DecideOffer, decides_between_up_to_date_and_an_offer) {
  Manifest m = newer_release();
  GetParam().edit(m);
  // The running version is fixed at 4.1.49 for this table, so a row reaches "up to date" only by
  // changing the version in the manifest.
  const auto decision = decide_update(std::move(m), GetParam().preferred, "4.1.49", "linux", "x86_64");
  ASSERT_TRUE(decision) << GetParam().name << ": " << decision.error();
  if (GetParam().expected) {
    // ASSERT rather than EXPECT, because std::get on the next line throws when the variant holds
    // the other type.
    ASSERT_TRUE(std::holds_alternative<AvailableUpdate>(*decision)) << GetParam().name;
    EXPECT_EQ(std::get<AvailableUpdate>(*decision), *GetParam().expected) << GetParam().name;
  } else {
    EXPECT_TRUE(std::holds_alternative<UpToDate>(*decision)) << GetParam().name;
  }
}

const std::string rpm_url = "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/quillon.x86_64.rpm";

INSTANTIATE_TEST_SUITE_P(
    Decisions, DecideOffer,
    testing::Values(
        Offer{"newer_deb_as_published", nothing, "deb", AvailableUpdate{"4.1.50", release_url, digest, "deb"}},
        Offer{"same_version",
              [](Manifest& m) {
                // Equal to the running version. The url moves along with it, so nothing but the
                // version differs from a valid offer.
                m.version = "4.1.49";
                set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.49/linux/q.deb");
              },
              std::nullopt, std::nullopt},
        Offer{"older_version_never_downgrades",
              [](Manifest& m) {
                // Older than 4.1.49, yet a valid version with three numbers, unlike the "0.1" that
                // the failure table refuses. The answer is up to date, not an error.
                m.version = "0.1.9";
                set_url(m, "https://downloads.quillon.example/native/stable/releases/0.1.9/linux/q.deb");
              },
              std::nullopt, std::nullopt},
        Offer{"build_metadata_is_newer",
              [](Manifest& m) {
                // Semantic Versioning gives 4.1.49 and 4.1.49+build.7 the same precedence. Here
                // the build metadata breaks the tie, so the release is offered, and the "+" must
                // also match in the url path.
                m.version = "4.1.49+build.7";
                set_url(m, "https://downloads.quillon.example/native/stable/releases/4.1.49+build.7/linux/q.deb");
              },
              std::nullopt,
              AvailableUpdate{"4.1.49+build.7",
                              "https://downloads.quillon.example/native/stable/releases/4.1.49+build.7/linux/q.deb",
                              digest, "deb"}},
        Offer{
            "explicit_port_443_passes_and_the_url_stays_as_published",
            [](Manifest& m) {
              // Host case and the default port are evened out for the check only. The offer
              // carries the string exactly as the manifest gave it.
              set_url(m, "https://DOWNLOADS.quillon.example:443/native/stable/releases/4.1.50/linux/q.deb");
            },
            std::nullopt,
            AvailableUpdate{"4.1.50", "https://DOWNLOADS.quillon.example:443/native/stable/releases/4.1.50/linux/q.deb",
                            digest, "deb"}},
        Offer{"upper_case_digest_kept_as_published",
              [](Manifest& m) { primary(m).sha256 = std::string(32, 'A') + std::string(32, '9'); }, std::nullopt,
              AvailableUpdate{"4.1.50", release_url, std::string(32, 'A') + std::string(32, '9'), "deb"}},
        Offer{"universal_and_x64_fit", [](Manifest& m) { primary(m).architecture = "x64"; }, std::nullopt,
              AvailableUpdate{"4.1.50", release_url, digest, "deb"}},
        Offer{"first_rpm_entry_replaces_the_primary",
              [](Manifest& m) {
                // Two rpm entries fit this processor, one as "universal" and one as "x86_64". The
                // first in the list wins, not the closer match, and it replaces the deb primary.
                m.platforms.at("linux").artifacts = {artifact(release_url, "x86_64", "deb"),
                                                     artifact(rpm_url, "universal", "rpm"),
                                                     artifact(rpm_url + "2", "x86_64", "rpm")};
              },
              "rpm", AvailableUpdate{"4.1.50", rpm_url, digest, "rpm"}},
        Offer{"empty_format_kept_without_a_preference", [](Manifest& m) { primary(m).format.clear(); }, std::nullopt,
              AvailableUpdate{"4.1.50", release_url, digest, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Which release counts as newer than the running one; build metadata breaks
// ties that Semantic Versioning precedence leaves equal.
TEST(VersionOrder, offers_only_releases_that_order_above_the_running_version) {
  struct Pair {
    const char* running;
    const char* release;
    bool offered;
  };
  // Build metadata is compared part by part between the dots. Numbers go by value, so +10 is above
  // +2, and of equal values the one with more leading zeros is higher, so +02 is above +2. Numbers
  // are below letters, and a longer list is above its own beginning, so +a.1 is above +a. A
  // running preview 4.1.50-rc.1 is below 4.1.50 but above 4.1.49+9.
  for (const Pair& p :
       {Pair{"4.1.49", "4.1.49+2", true}, Pair{"4.1.49", "4.1.50", true}, Pair{"4.1.49", "4.2.0", true},
        Pair{"4.1.49", "5.0.0", true}, Pair{"4.1.49", "4.1.49", false}, Pair{"4.1.49", "4.1.48", false},
        Pair{"4.1.49", "4.0.99", false}, Pair{"4.1.49+2", "4.1.49", false}, Pair{"4.1.49+2", "4.1.49+10", true},
        Pair{"4.1.49+10", "4.1.49+2", false}, Pair{"4.1.49+2", "4.1.49+02", true}, Pair{"4.1.49+a", "4.1.49+2", false},
        Pair{"4.1.49+2", "4.1.49+a", true}, Pair{"4.1.49+a", "4.1.49+a.1", true}, Pair{"4.1.49+b", "4.1.49+a.9", false},
        Pair{"4.1.50-rc.1", "4.1.50", true}, Pair{"4.1.50-rc.1", "4.1.49+9", false}, Pair{"0.1.9", "0.1.10", true}}) {
    Manifest m = newer_release();
    m.version = p.release;
    // The path has to name the same version as the manifest, or the decision would fail on the url
    // and say nothing about order.
    set_url(m, std::string("https://downloads.quillon.example/native/stable/releases/") + p.release + "/linux/q.deb");
    const auto decision = decide_update(std::move(m), std::nullopt, p.running, "linux", "x86_64");
    // Not being offered must mean up to date. A failed decision would also hold no update, so it
    // is ruled out first.
    ASSERT_TRUE(decision) << p.running << " vs " << p.release << ": " << decision.error();
    EXPECT_EQ(std::holds_alternative<AvailableUpdate>(*decision), p.offered) << p.running << " vs " << p.release;
  }
}

TEST(PreferFormat, leaves_the_manifest_unchanged_when_it_fails) {
  Manifest m = newer_release();
  m.platforms.at("linux").artifacts = {artifact(rpm_url, "x86_64", "rpm")};
  // The failing call comes first, on the same manifest that the later call changes. Had it already
  // altered the primary artifact, the format check below would not find "deb".
  ASSERT_FALSE(prefer_format(m, "linux", "AppImage"));
  EXPECT_EQ(m.platforms.at("linux").primaryArtifact.format, "deb");
  ASSERT_TRUE(prefer_format(m, "linux", "rpm"));
  EXPECT_EQ(m.platforms.at("linux").primaryArtifact.versionedUrl, rpm_url);
  EXPECT_EQ(m.platforms.at("linux").artifacts.size(), 1u);  // a copy, the list is kept
}

TEST(PreferFormat, is_not_applied_to_platforms_other_than_linux) {
  Manifest m = newer_release();
  m.platforms["mac"] = m.platforms.at("linux");
  // No rpm is published here. If the preference applied to mac, the answer would be the
  // missing-format message; instead the decision gets as far as the url check.
  const auto decision = decide_update(std::move(m), "rpm", "4.1.49", "mac", "x86_64");
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error(), "The release download could not be verified.");  // the path names linux
}

// A folder that stands in for /usr/bin, and APPIMAGE restored after each test.
class PreferredFormat : public testing::Test {
 protected:
  // The process id and test name keep runs that overlap out of each other's folder, and a leftover
  // from an earlier run is removed first. APPIMAGE is unset because preferred_package_format
  // returns nothing while it is set, which would hide the folder's contents.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quillon-format-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (const char* value = std::getenv("APPIMAGE")) saved_ = value;
    ::unsetenv("APPIMAGE");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    if (saved_)
      ::setenv("APPIMAGE", saved_->c_str(), 1);
    else
      ::unsetenv("APPIMAGE");
  }
  // Creates a regular file without execute permission, so the tests expect a tool to count by
  // being there, not by being runnable.
  void touch(const char* name) { std::ofstream(dir_ / name) << "#!/bin/sh\n"; }

  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

// The files are added in rising order of preference, so each answer must replace the one before:
// nothing, then rpm, then deb although rpm is still there. The tool is called dpkg but the format
// is "deb".
TEST_F(PreferredFormat, prefers_deb_then_rpm_then_nothing) {
  EXPECT_EQ(preferred_package_format(dir_), std::nullopt);
  touch("rpm");
  EXPECT_EQ(preferred_package_format(dir_), "rpm");
  touch("dpkg");
  EXPECT_EQ(preferred_package_format(dir_), "deb");
}

// With dpkg present the answer would be "deb", so getting nothing can only come from the variable,
// although its value is empty.
TEST_F(PreferredFormat, counts_an_empty_appimage_variable_as_set) {
  touch("dpkg");
  ::setenv("APPIMAGE", "", 1);
  EXPECT_EQ(preferred_package_format(dir_), std::nullopt);
}

TEST_F(PreferredFormat, follows_symbolic_links) {
  touch("dpkg.real");
  std::filesystem::create_symlink(dir_ / "dpkg.real", dir_ / "dpkg");
  // The rpm link points nowhere from the start, but shows only at the end, once the dpkg link is
  // gone.
  std::filesystem::create_symlink(dir_ / "missing", dir_ / "rpm");
  EXPECT_EQ(preferred_package_format(dir_), "deb");
  // Removes the link and not the file it points to. dpkg.real stays behind and must not count
  // under that name.
  std::filesystem::remove(dir_ / "dpkg");
  EXPECT_EQ(preferred_package_format(dir_), std::nullopt);  // a dangling rpm link is no rpm
}

}  // namespace
}  // namespace quillon::release
