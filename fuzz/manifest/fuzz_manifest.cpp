// The manifest reader and the update decision. The input is a manifest
// body. Two properties:
//  - a body in which a listed key occurs twice in the same object (other
//    than a platform key, where the later record counts) is never accepted;
//    an independent event reader below finds such keys;
//  - whatever the body holds, an offered update's URL is https on the
//    download host with the default port, no credentials, query or
//    fragment, and its path lies under the release folder of the offered
//    version for linux.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/require.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/evaluate.hpp"
#include "release_update/manifest.hpp"
#include "standards/url.hpp"

using quillon::fuzz::require;

namespace {

// What kind of object a value is, judged by where it stands.
enum class Place { manifest, platforms, platform, artifact, other };

// Finds a listed key that occurs twice in one object. Arrays keep the place
// of their elements only for "artifacts".
class DuplicateFinder {
 public:
  using json = nlohmann::json;
  bool duplicate = false;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) {
    stack_.push_back(Frame{next_place(), {}, {}, false});
    return true;
  }
  bool key(json::string_t& name) {
    Frame& frame = stack_.back();
    frame.key = name;
    if (listed(frame.place, name) && !frame.keys.insert(name).second) duplicate = true;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return value();
  }
  bool start_array(std::size_t) {
    const bool artifacts = !stack_.empty() && !stack_.back().is_array && stack_.back().place == Place::platform &&
                           stack_.back().key == "artifacts";
    stack_.push_back(Frame{artifacts ? Place::artifact : Place::other, {}, {}, true});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return value();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    Place place;
    std::set<std::string> keys;
    std::string key;
    bool is_array;
  };

  static bool listed(Place place, std::string_view name) {
    switch (place) {
      case Place::manifest:
        return name == "appId" || name == "channel" || name == "version" || name == "platforms";
      case Place::platform:
        return name == "primaryArtifact" || name == "artifacts";
      case Place::artifact:
        return name == "versionedUrl" || name == "architecture" || name == "sha256" || name == "format";
      case Place::platforms:  // a later platform record replaces an earlier one
      case Place::other:
        return false;
    }
    return false;
  }

  // The place of the object that starts now.
  Place next_place() const {
    if (stack_.empty()) return Place::manifest;
    const Frame& parent = stack_.back();
    if (parent.is_array) return parent.place == Place::artifact ? Place::artifact : Place::other;
    switch (parent.place) {
      case Place::manifest:
        return parent.key == "platforms" ? Place::platforms : Place::other;
      case Place::platforms:
        return Place::platform;
      case Place::platform:
        return parent.key == "primaryArtifact" ? Place::artifact : Place::other;
      case Place::artifact:
      case Place::other:
        return Place::other;
    }
    return Place::other;
  }

  bool value() { return true; }

  std::vector<Frame> stack_;
};

bool has_duplicate_listed_key(std::string_view body) {
  DuplicateFinder finder;
  const bool complete = nlohmann::json::sax_parse(body, &finder, nlohmann::json::input_format_t::json, false);
  return complete && finder.duplicate;
}

void require_trusted(const quillon::release::AvailableUpdate& offer, std::string_view body) {
  const auto url = quillon::url::parse(offer.url);
  require(url.has_value(), "offered URL parses", body);
  require(url->scheme == "https", "offered URL is https", body);
  require(url->host == quillon::build::downloads_host, "offered URL is on the download host", body);
  require(!url->port, "offered URL has the default port", body);
  require(url->username.empty() && url->password.empty(), "offered URL has no credentials", body);
  require(!url->query && !url->fragment, "offered URL has no query or fragment", body);
  const std::string folder = "/native/stable/releases/" + offer.version + "/linux/";
  require(url->pathname().starts_with(folder), "offered URL is in the release folder", body);
  require(url->pathname().find("/../") == std::string::npos, "offered URL has no parent segment", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto manifest = quillon::release::parse_manifest(body);
  if (!manifest) {
    require(manifest.error() == quillon::release::invalid_manifest_message, "one message for every refusal", body);
    return 0;
  }
  require(!has_duplicate_listed_key(body), "no listed key twice in an accepted manifest", body);

  const std::optional<std::string> formats[] = {std::nullopt, "deb", "rpm"};
  for (const auto& format : formats) {
    // The lowest version, which every release is newer than, and this build's.
    for (const std::string_view running : {std::string_view("0.0.0"), quillon::build::version}) {
      const auto decision = quillon::release::decide_update(*manifest, format, running, "linux", "x86_64");
      if (!decision) continue;
      if (const auto* offer = std::get_if<quillon::release::AvailableUpdate>(&*decision)) require_trusted(*offer, body);
    }
  }
  return 0;
}
