#include <gtest/gtest.h>

#include <string>

#include "release_update/manifest.hpp"

namespace quillon::release {
namespace {

// A complete manifest; the cases below change one thing in it.
constexpr const char* valid_manifest = R"({
  "appId": "quillon-native-app",
  "channel": "stable",
  "version": "4.1.50",
  "platforms": {
    "linux": {
      "primaryArtifact": {
        "versionedUrl": "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb",
        "architecture": "x86_64",
        "sha256": "ab",
        "format": "deb"
      },
      "artifacts": [
        {"versionedUrl": "https://downloads.quillon.example/r.rpm", "architecture": "x64", "sha256": "cd", "format": "rpm"}
      ]
    }
  }
})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ManifestReader, reads_every_listed_field_in_its_place) {
  const auto manifest = parse_manifest(valid_manifest);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->appId, "quillon-native-app");
  EXPECT_EQ(manifest->channel, "stable");
  EXPECT_EQ(manifest->version, "4.1.50");
  ASSERT_EQ(manifest->platforms.size(), 1u);
  const Platform& linux_entry = manifest->platforms.at("linux");
  EXPECT_EQ(linux_entry.primaryArtifact.versionedUrl,
            "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb");
  EXPECT_EQ(linux_entry.primaryArtifact.architecture, "x86_64");
  EXPECT_EQ(linux_entry.primaryArtifact.sha256, "ab");
  EXPECT_EQ(linux_entry.primaryArtifact.format, "deb");
  ASSERT_EQ(linux_entry.artifacts.size(), 1u);
  EXPECT_EQ(linux_entry.artifacts[0].versionedUrl, "https://downloads.quillon.example/r.rpm");
  EXPECT_EQ(linux_entry.artifacts[0].architecture, "x64");
  EXPECT_EQ(linux_entry.artifacts[0].format, "rpm");
}

TEST(ManifestReader, reads_absent_format_as_empty_and_absent_artifacts_as_an_empty_list) {
  std::string text = replaced(valid_manifest, R"(,
        "format": "deb")",
                              "");
  text = replaced(text, R"(,
      "artifacts": [
        {"versionedUrl": "https://downloads.quillon.example/r.rpm", "architecture": "x64", "sha256": "cd", "format": "rpm"}
      ])",
                  "");
  const auto manifest = parse_manifest(text);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->platforms.at("linux").primaryArtifact.format, "");
  EXPECT_TRUE(manifest->platforms.at("linux").artifacts.empty());
}

TEST(ManifestReader, lets_a_later_platform_record_replace_an_earlier_one_with_the_same_key) {
  const auto manifest = parse_manifest(R"({"appId":"a","channel":"c","version":"v","platforms":{
    "linux":{"primaryArtifact":{"versionedUrl":"first","architecture":"x","sha256":"s"}},
    "mac":{"primaryArtifact":{"versionedUrl":"mac","architecture":"x","sha256":"s"}},
    "linux":{"primaryArtifact":{"versionedUrl":"second","architecture":"x","sha256":"s"}}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux").primaryArtifact.versionedUrl, "second");
  EXPECT_TRUE(manifest->platforms.at("linux").artifacts.empty());
}

TEST(ManifestReader, keeps_the_artifacts_in_document_order) {
  const auto manifest = parse_manifest(R"({"appId":"a","channel":"c","version":"v","platforms":{
    "linux":{"artifacts":[{"versionedUrl":"1","architecture":"x","sha256":"s"},
                          {"versionedUrl":"2","architecture":"x","sha256":"s","format":"f"},
                          {"versionedUrl":"3","architecture":"x","sha256":"s"}],
             "primaryArtifact":{"versionedUrl":"p","architecture":"x","sha256":"s"}}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  const auto& list = manifest->platforms.at("linux").artifacts;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].versionedUrl, "1");
  EXPECT_EQ(list[1].versionedUrl, "2");
  EXPECT_EQ(list[1].format, "f");
  EXPECT_EQ(list[2].versionedUrl, "3");
  EXPECT_EQ(manifest->platforms.at("linux").primaryArtifact.versionedUrl, "p");
}

struct Edit {
  const char* name;
  const char* from;  // a piece of valid_manifest
  const char* to;    // what it becomes
};

void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

class AcceptedEdit : public testing::TestWithParam<Edit> {};

TEST_P(AcceptedEdit, still_reads_the_manifest) {
  const auto manifest = parse_manifest(replaced(valid_manifest, GetParam().from, GetParam().to));
  ASSERT_TRUE(manifest) << GetParam().name;
  EXPECT_EQ(manifest->platforms.at("linux").primaryArtifact.sha256, "ab");
}

INSTANTIATE_TEST_SUITE_P(
    UnlistedKeysAndWhiteSpace, AcceptedEdit,
    testing::Values(
        Edit{"unlisted_top_level_key", R"("channel")", R"("notes": {"a": [1, null, {"b": {"c": []}}]}, "channel")"},
        Edit{"unlisted_key_twice", R"("channel")", R"("x": 1, "x": null, "x": {"x": 1, "x": 2}, "channel")"},
        Edit{"unlisted_platform_key", R"("primaryArtifact")", R"("minimumOs": null, "primaryArtifact")"},
        Edit{"unlisted_artifact_key", R"("architecture": "x86_64")", R"("size": 12, "architecture": "x86_64")"},
        Edit{"unlisted_key_holding_listed_names", R"("channel")",
             R"("meta": {"appId": 1, "appId": 2, "platforms": null}, "channel")"},
        Edit{"other_platform_record", R"("linux")", R"("windows": {"primaryArtifact": {"versionedUrl": "w",
             "architecture": "x64", "sha256": "s"}}, "linux")"},
        Edit{"trailing_white_space", R"(}
  }
})",
             "}\n  }\n}\r\n\t  \n"},
        Edit{"empty_artifact_list", R"("artifacts": [)", R"("artifacts": [], "ignored": [)"}),
    [](const auto& info) { return std::string(info.param.name); });

class RefusedEdit : public testing::TestWithParam<Edit> {};

TEST_P(RefusedEdit, makes_the_whole_document_invalid) {
  const auto manifest = parse_manifest(replaced(valid_manifest, GetParam().from, GetParam().to));
  ASSERT_FALSE(manifest) << GetParam().name;
  EXPECT_EQ(manifest.error(), "The release service returned invalid update information.");
}

INSTANTIATE_TEST_SUITE_P(
    BrokenDocuments, RefusedEdit,
    testing::Values(
        // A listed key twice in one object, at each level.
        Edit{"app_id_twice", R"("channel")", R"("appId": "quillon-native-app", "channel")"},
        Edit{"platforms_twice", R"("channel")", R"("platforms": {}, "channel")"},
        Edit{"primary_artifact_twice", R"("artifacts")",
             R"("primaryArtifact": {"versionedUrl": "u", "architecture": "a", "sha256": "s"}, "artifacts")"},
        Edit{"artifacts_twice", R"("primaryArtifact")", R"("artifacts": [], "primaryArtifact")"},
        Edit{"sha256_twice", R"("architecture": "x86_64")", R"("sha256": "ab", "architecture": "x86_64")"},
        Edit{"format_twice_in_a_list_entry", R"("format": "rpm")", R"("format": "rpm", "format": "rpm")"},
        // Wrong types, null included.
        Edit{"format_null", R"("format": "deb")", R"("format": null)"},
        Edit{"version_number", R"("version": "4.1.50")", R"("version": 150)"},
        Edit{"channel_null", R"("channel": "stable")", R"("channel": null)"},
        Edit{"app_id_array", R"("appId": "quillon-native-app")", R"("appId": ["quillon-native-app"])"},
        Edit{"platforms_array", R"("platforms": {)", R"("platforms": [], "x": {)"},
        Edit{"platform_record_string", R"("linux": {)", R"("mac": "none", "linux": {)"},
        Edit{"platform_record_null", R"("linux": {)", R"("mac": null, "linux": {)"},
        Edit{"primary_artifact_array", R"("primaryArtifact": {)", R"("primaryArtifact": [], "x": {)"},
        Edit{"artifacts_object", R"("artifacts": [)", R"("artifacts": {}, "x": [)"},
        Edit{"artifacts_entry_string", R"("artifacts": [)", R"("artifacts": ["u", )"},
        Edit{"artifacts_entry_null", R"("artifacts": [)", R"("artifacts": [null, )"},
        Edit{"artifacts_entry_array", R"("artifacts": [)", R"("artifacts": [[], )"},
        Edit{"architecture_boolean", R"("architecture": "x86_64")", R"("architecture": true)"},
        Edit{"versioned_url_object", R"("versionedUrl": "https://downloads.quillon.example/r.rpm")",
             R"("versionedUrl": {})"},
        // Missing required keys.
        Edit{"no_app_id", R"("appId": "quillon-native-app",)", ""}, Edit{"no_channel", R"("channel": "stable",)", ""},
        Edit{"no_version", R"("version": "4.1.50",)", ""},
        Edit{"no_primary_artifact_in_another_platform", R"("linux": {)", R"("mac": {"artifacts": []}, "linux": {)"},
        Edit{"no_sha256", R"("sha256": "ab",)", ""},
        Edit{"no_architecture_in_a_list_entry", R"("architecture": "x64", )", ""},
        Edit{"no_versioned_url",
             R"("versionedUrl": "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/q.deb",)", ""},
        // An earlier record under a platform key that is replaced later still counts.
        Edit{"invalid_record_replaced_later", R"("linux": {)", R"("linux": {"primaryArtifact": 1}, "linux": {)"},
        // Not one JSON document.
        Edit{"trailing_object", R"(}
  }
})",
             "}}} {}"},
        Edit{"trailing_comma", R"(}
  }
})",
             "}}},"},
        Edit{"trailing_garbage", R"(}
  }
})",
             "}}}x"},
        Edit{"cut_short", R"(}
  }
})",
             "}}"},
        Edit{"comment", R"("channel")", R"(/* c */ "channel")"},
        Edit{"invalid_utf8_in_an_ignored_key", R"("channel")", "\"\xff\": 1, \"channel\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReader, refuses_documents_that_are_not_a_manifest_object) {
  for (const char* body : {"", " ", "null", "[]", "\"manifest\"", "{}", "[{\"appId\":\"a\"}]", "1"}) {
    const auto manifest = parse_manifest(body);
    EXPECT_FALSE(manifest) << "body: " << body;
  }
}

TEST(ManifestReader, skips_an_unlisted_value_nested_far_deeper_than_a_manifest) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto manifest =
      parse_manifest(replaced(valid_manifest, R"("channel")", R"("deep": )" + deep + R"(, "channel")"));
  ASSERT_TRUE(manifest) << manifest.error();
}

}  // namespace
}  // namespace quillon::release
