// release-manifest: the publisher's side of the update manifest.
//
//   release-manifest write [--version V] [--downloads-base URL] [--output FILE] PACKAGE...
//       Writes download-manifest.json for the given packages.
//   release-manifest keygen --output-dir DIR [--name NAME]
//       Makes an Ed25519 key pair for signing manifests: DIR/NAME.key (the
//       private key, mode 0600) and DIR/NAME.pub. Never replaces a file.
//   release-manifest sign --key KEY MANIFEST
//       Writes MANIFEST.sig, the signature of the manifest's exact bytes.
//   release-manifest check [--public-key PUB]... [--installed V] MANIFEST
//       With public keys, first checks MANIFEST.sig against them and stops
//       at a missing or wrong signature. Then reads the manifest with the
//       program's own reader and shows what an installed copy would do
//       under each package kind. Exits 1 when anything would fail.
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
#include "signing_files.hpp"

namespace {

using quillon::Result;

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t max_manifest_bytes = 1 << 20;

constexpr const char* usage_text =
    "usage: release-manifest write [--version V] [--downloads-base URL] [--output FILE] PACKAGE...\n"
    "       release-manifest keygen --output-dir DIR [--name NAME]\n"
    "       release-manifest sign --key KEY MANIFEST\n"
    "       release-manifest check [--public-key PUB]... [--installed V] MANIFEST\n";

// The key pair's file names when keygen is given no --name.
constexpr const char* default_key_name = "quillon-release";

int usage_error(const std::string& message) {
  std::cerr << "release-manifest: " << message << "\n" << usage_text;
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

// Every value of an option that may be given more than once.
std::vector<std::string> options(const Arguments& args, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [k, v] : args.options) {
    if (k == name) values.push_back(v);
  }
  return values;
}

int failure(const std::string& message) {
  std::cerr << "release-manifest: " << message << "\n";
  return 1;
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
  std::string body(max_manifest_bytes + 1, '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  if (in.bad()) return quillon::fail("cannot read " + path);
  body.resize(static_cast<std::size_t>(in.gcount()));
  if (body.size() > max_manifest_bytes) return quillon::fail(path + " is larger than a manifest can be");
  return body;
}

int keygen_command(int argc, char** argv) {
  const auto args = split_arguments(argc, argv, {"--output-dir", "--name"});
  if (!args) return usage_error(args.error());
  if (!args->positional.empty()) return usage_error("keygen takes no file arguments");
  const std::string dir = option(*args, "--output-dir", "");
  if (dir.empty()) return usage_error("keygen needs --output-dir");
  const auto files = quillon::release_tool::write_key_pair(dir, option(*args, "--name", default_key_name));
  if (!files) return failure(files.error());
  std::cout << "wrote " << files->private_key.string()
            << " (the private key: keep it offline or in a secret store, never in the repository)\n"
            << "wrote " << files->public_key.string() << "\n"
            << "public key: " << files->public_key_base64 << "\n";
  return 0;
}

int sign_command(int argc, char** argv) {
  const auto args = split_arguments(argc, argv, {"--key"});
  if (!args) return usage_error(args.error());
  if (args->positional.size() != 1) return usage_error("sign takes one manifest file");
  const std::string key = option(*args, "--key", "");
  if (key.empty()) return usage_error("sign needs --key");
  const std::string& manifest = args->positional.front();
  const auto body = read_manifest_file(manifest);
  if (!body) return failure(body.error());
  // Only a manifest the program can read is worth a signature.
  if (const auto parsed = quillon::release::parse_manifest(*body); !parsed) {
    return failure(manifest + ": " + parsed.error());
  }
  const auto signature = quillon::release_tool::write_signature(key, manifest, *body);
  if (!signature) return failure(signature.error());
  std::cout << "wrote " << signature->path.string() << " (public key " << signature->public_key_base64 << ")\n";
  return 0;
}

int check_command(int argc, char** argv) {
  const auto args = split_arguments(argc, argv, {"--installed", "--public-key"});
  if (!args) return usage_error(args.error());
  if (args->positional.size() != 1) return usage_error("check takes one manifest file");
  const std::string installed = option(*args, "--installed", std::string(quillon::build::version));
  const std::string& manifest_file = args->positional.front();

  const auto body = read_manifest_file(manifest_file);
  if (!body) return failure(body.error());

  // The signature comes first: an installation that trusts these keys reads
  // nothing of a manifest whose signature does not verify.
  const auto key_files = options(*args, "--public-key");
  if (!key_files.empty()) {
    const auto keys = quillon::release_tool::read_public_keys(key_files);
    if (!keys) return failure(keys.error());
    const auto verified = quillon::release_tool::check_signature_file(manifest_file, *body, *keys);
    if (!verified) {
      std::cout << "signature: fails: " << verified.error() << "\n";
      return 1;
    }
    std::cout << "signature: verified with " << key_files[*verified] << "\n";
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
      std::cout << "offers " << update.version << ": " << update.url << " (format \"" << update.format << "\", sha256 "
                << update.sha256 << ")\n";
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
  if (command == "keygen") return keygen_command(argc, argv);
  if (command == "sign") return sign_command(argc, argv);
  if (command == "--help" || command == "-h") {
    std::cout << usage_text;
    return 0;
  }
  return usage_error("unknown command " + command);
}
