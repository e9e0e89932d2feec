// release-manifest: the publisher's side of the update manifest.
//
//   release-manifest write [--version V] [--downloads-base URL] [--output FILE] PACKAGE...
//       Writes download-manifest.json for the given packages.
//   release-manifest check [--installed V] MANIFEST
//       Reads a manifest with the program's own reader and shows what an
//       installed copy would do under each package kind. Exits 1 when any
//       kind would fail.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "manifest_writer.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/evaluate.hpp"
#include "release_update/manifest.hpp"

namespace {

using quillon::Result;

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

constexpr const char* kUsage =
    "usage: release-manifest write [--version V] [--downloads-base URL] [--output FILE] PACKAGE...\n"
    "       release-manifest check [--installed V] MANIFEST\n";

int usage_error(const std::string& message) {
  std::cerr << "release-manifest: " << message << "\n" << kUsage;
  return 2;
}

// Splits "--name value" options from the positional arguments.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
};

Result<Arguments> split_arguments(int argc, char** argv, std::initializer_list<std::string_view> known) {
  Arguments out;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--")) {
      if (std::find(known.begin(), known.end(), arg) == known.end()) return quillon::fail("unknown option " + arg);
      if (i + 1 >= argc) return quillon::fail(arg + " needs a value");
      out.options.emplace_back(arg, argv[++i]);
    } else {
      out.positional.push_back(arg);
    }
  }
  return out;
}

std::string option(const Arguments& args, std::string_view name, std::string fallback) {
  for (const auto& [k, v] : args.options) {
    if (k == name) fallback = v;
  }
  return fallback;
}

int write_command(int argc, char** argv) {
  const auto args = split_arguments(argc, argv, {"--version", "--downloads-base", "--output"});
  if (!args) return usage_error(args.error());
  const std::string version = option(*args, "--version", std::string(quillon::build::version));
  const std::string base = option(*args, "--downloads-base", std::string(quillon::build::downloads_base));
  const std::string output = option(*args, "--output", "download-manifest.json");

  std::vector<quillon::release_tool::PackageFile> packages;
  for (const auto& path : args->positional) {
    auto package = quillon::release_tool::classify_package(path);
    if (!package) return usage_error(package.error());
    packages.push_back(std::move(*package));
  }
  const auto text = quillon::release_tool::write_manifest(packages, version, base);
  if (!text) {
    std::cerr << "release-manifest: " << text.error() << "\n";
    return 1;
  }
  if (output == "-") {
    std::cout << *text;
    return 0;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << *text;
  out.close();
  if (!out) {
    std::cerr << "release-manifest: cannot write " << output << "\n";
    return 1;
  }
  std::cout << "wrote " << output << " for version " << version << " (" << packages.size() << " packages)\n";
  return 0;
}

Result<std::string> read_manifest_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return quillon::fail("cannot read " + path);
  std::string body(kMaxManifestBytes + 1, '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  if (in.bad()) return quillon::fail("cannot read " + path);
  body.resize(static_cast<std::size_t>(in.gcount()));
  if (body.size() > kMaxManifestBytes) return quillon::fail(path + " is larger than a manifest can be");
  return body;
}

int check_command(int argc, char** argv) {
  const auto args = split_arguments(argc, argv, {"--installed"});
  if (!args) return usage_error(args.error());
  if (args->positional.size() != 1) return usage_error("check takes one manifest file");
  const std::string installed = option(*args, "--installed", std::string(quillon::build::version));

  const auto body = read_manifest_file(args->positional.front());
  if (!body) {
    std::cerr << "release-manifest: " << body.error() << "\n";
    return 1;
  }
  const auto manifest = quillon::release::parse_manifest(*body);
  if (!manifest) {
    std::cout << "every kind: " << manifest.error() << "\n";
    return 1;
  }

  // The package kind an installation prefers: none for an AppImage, which
  // takes the primary artifact as published; dpkg and rpm systems prefer
  // their own format.
  struct Kind {
    const char* name;
    std::optional<std::string> preferred_format;
  };
  const Kind kinds[] = {{"AppImage", std::nullopt}, {"deb", "deb"}, {"rpm", "rpm"}};
  std::cout << "installed version " << installed << "\n";
  bool any_failed = false;
  for (const auto& kind : kinds) {
    const auto decision =
        quillon::release::decide_update(*manifest, kind.preferred_format, installed, quillon::release::linux_platform,
                                        quillon::release::this_architecture);
    std::cout << kind.name << ": ";
    if (!decision) {
      any_failed = true;
      std::cout << "fails: " << decision.error() << "\n";
    } else if (std::holds_alternative<quillon::release::UpToDate>(*decision)) {
      std::cout << "up to date\n";
    } else {
      const auto& update = std::get<quillon::release::AvailableUpdate>(*decision);
      std::cout << "offers " << update.version << ": " << update.url << " (format \"" << update.format
                << "\", sha256 " << update.sha256 << ")\n";
    }
  }
  return any_failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("missing command");
  const std::string command = argv[1];
  if (command == "write") return write_command(argc, argv);
  if (command == "check") return check_command(argc, argv);
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  return usage_error("unknown command " + command);
}
