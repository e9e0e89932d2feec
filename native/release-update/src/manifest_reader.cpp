// The strict manifest reader. It reads the document through nlohmann-json's
// event (SAX) interface instead of building a tree, because a tree cannot
// tell that a key occurred twice, and because the values of keys we do not
// know are skipped without being stored, however large or deep they are.

#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "release_update/manifest.hpp"

namespace quillon::release {
namespace {

// What the next value in the current object or array stands for.
enum class Slot : std::uint8_t {
  none,
  ignored,  // the value of a key that is not listed: skipped whole
  app_id,
  channel,
  version,
  platforms,
  platform_record,
  primary_artifact,
  artifacts,
  artifact_record,
  versioned_url,
  architecture,
  sha256,
  format,
};

enum class Kind : std::uint8_t { manifest, platforms, platform, artifact_list, artifact, skip };

struct Frame {
  Kind kind;
  std::uint32_t seen = 0;  // bit per listed key already met in this object
  Slot pending = Slot::none;
  std::size_t skip_depth = 0;  // nesting inside a skipped value
  std::string platform_key;    // platforms: the key whose record is being read
  Platform platform;
  Artifact artifact;
};

class ManifestEvents {
 public:
  using json = nlohmann::json;

  // The SAX interface of nlohmann-json: returning false stops the parse,
  // which then reports failure.
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }

  bool string(json::string_t& value) {
    if (skipping()) return true;
    std::string* target = string_target();
    if (target == nullptr) return ignored_value();
    *target = std::move(value);
    return true;
  }

  bool start_object(std::size_t) {
    if (skipping()) return nest();
    if (!started_) {
      started_ = true;
      stack_.push_back(Frame{Kind::manifest});
      return true;
    }
    switch (take_pending()) {
      case Slot::ignored:
        return begin_skip();
      case Slot::platforms:
        stack_.push_back(Frame{Kind::platforms});
        return true;
      case Slot::platform_record:
        stack_.push_back(Frame{Kind::platform});
        return true;
      case Slot::primary_artifact:
      case Slot::artifact_record:
        stack_.push_back(Frame{Kind::artifact});
        return true;
      default:
        return false;
    }
  }

  bool start_array(std::size_t) {
    if (skipping()) return nest();
    if (!started_) return false;
    switch (take_pending()) {
      case Slot::ignored:
        return begin_skip();
      case Slot::artifacts:
        stack_.push_back(Frame{Kind::artifact_list});
        return true;
      default:
        return false;
    }
  }

  bool key(json::string_t& name) {
    if (skipping()) return true;
    Frame& frame = stack_.back();
    switch (frame.kind) {
      case Kind::manifest:
        return claim(frame, name,
                     {{"appId", Slot::app_id},
                      {"channel", Slot::channel},
                      {"version", Slot::version},
                      {"platforms", Slot::platforms}});
      case Kind::platforms:
        frame.platform_key = std::move(name);
        frame.pending = Slot::platform_record;
        return true;
      case Kind::platform:
        return claim(frame, name, {{"primaryArtifact", Slot::primary_artifact}, {"artifacts", Slot::artifacts}});
      case Kind::artifact:
        return claim(frame, name,
                     {{"versionedUrl", Slot::versioned_url},
                      {"architecture", Slot::architecture},
                      {"sha256", Slot::sha256},
                      {"format", Slot::format}});
      default:
        return false;
    }
  }

  bool end_object() {
    if (skipping()) return unnest();
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    switch (frame.kind) {
      case Kind::manifest:
        if (frame.seen != 0b1111) return false;  // appId, channel, version, platforms
        done_ = true;
        return true;
      case Kind::platforms:
        return true;
      case Kind::platform: {
        if ((frame.seen & 0b01) == 0) return false;  // primaryArtifact
        Frame& parent = stack_.back();
        // A later record under the same platform key replaces the earlier.
        manifest_.platforms.insert_or_assign(std::move(parent.platform_key), std::move(frame.platform));
        return true;
      }
      case Kind::artifact: {
        if ((frame.seen & 0b0111) != 0b0111) return false;  // versionedUrl, architecture, sha256
        Frame& parent = stack_.back();
        if (parent.kind == Kind::platform) {
          parent.platform.primaryArtifact = std::move(frame.artifact);
        } else {
          stack_[stack_.size() - 2].platform.artifacts.push_back(std::move(frame.artifact));
        }
        return true;
      }
      default:
        return false;
    }
  }

  bool end_array() {
    if (skipping()) return unnest();
    stack_.pop_back();  // only the artifact list is ever an open array here
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  [[nodiscard]] bool complete() const { return done_ && stack_.empty(); }
  [[nodiscard]] Manifest take() { return std::move(manifest_); }

 private:
  struct Listed {
    std::string_view name;
    Slot slot;
  };

  // Marks a listed key as met, refusing its second occurrence; a key that is
  // not listed makes its value skipped.
  static bool claim(Frame& frame, const std::string& name, std::initializer_list<Listed> listed) {
    std::uint32_t bit = 1;
    for (const Listed& entry : listed) {
      if (name == entry.name) {
        if ((frame.seen & bit) != 0) return false;
        frame.seen |= bit;
        frame.pending = entry.slot;
        return true;
      }
      bit <<= 1;
    }
    frame.pending = Slot::ignored;
    return true;
  }

  Slot take_pending() {
    if (stack_.empty()) return Slot::none;
    Frame& frame = stack_.back();
    if (frame.kind == Kind::artifact_list) return Slot::artifact_record;
    return std::exchange(frame.pending, Slot::none);
  }

  std::string* string_target() {
    if (!started_ || stack_.empty()) return nullptr;
    Frame& frame = stack_.back();
    switch (frame.kind == Kind::artifact_list ? Slot::artifact_record : frame.pending) {
      case Slot::app_id:
        frame.pending = Slot::none;
        return &manifest_.appId;
      case Slot::channel:
        frame.pending = Slot::none;
        return &manifest_.channel;
      case Slot::version:
        frame.pending = Slot::none;
        return &manifest_.version;
      case Slot::versioned_url:
        frame.pending = Slot::none;
        return &frame.artifact.versionedUrl;
      case Slot::architecture:
        frame.pending = Slot::none;
        return &frame.artifact.architecture;
      case Slot::sha256:
        frame.pending = Slot::none;
        return &frame.artifact.sha256;
      case Slot::format:
        frame.pending = Slot::none;
        return &frame.artifact.format;
      default:
        return nullptr;
    }
  }

  // A scalar that is not a string: only acceptable as the value of a key
  // that is not listed.
  bool scalar() {
    if (skipping()) return true;
    return ignored_value();
  }

  bool ignored_value() {
    if (!started_ || stack_.empty()) return false;  // the document must be an object
    Frame& frame = stack_.back();
    if (frame.kind == Kind::artifact_list) return false;
    return std::exchange(frame.pending, Slot::none) == Slot::ignored;
  }

  [[nodiscard]] bool skipping() const { return !stack_.empty() && stack_.back().kind == Kind::skip; }

  bool begin_skip() {
    Frame frame{Kind::skip};
    frame.skip_depth = 1;
    stack_.push_back(std::move(frame));
    return true;
  }
  bool nest() {
    ++stack_.back().skip_depth;
    return true;
  }
  bool unnest() {
    if (--stack_.back().skip_depth == 0) stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  Manifest manifest_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  ManifestEvents events;
  // Strict mode refuses anything but white space after the document.
  const bool ok = nlohmann::json::sax_parse(body, &events, nlohmann::json::input_format_t::json, true);
  if (!ok || !events.complete()) return fail(std::string(invalid_manifest_message));
  return events.take();
}

}  // namespace quillon::release
