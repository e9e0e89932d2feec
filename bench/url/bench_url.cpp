// Parsing the eight kinds of URL the program handles, against GLib's
// g_uri_parse on the same inputs. Prints "ours / GLib" per kind and for all
// eight together. GLib splits a URI into its parts (RFC 3986) and does far
// less than the URL Standard asks of us (IDNA, IPv4 forms, dot segments,
// percent-encoding), so it is the floor to stay close to.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "standards/url.hpp"

namespace {

struct Kind {
  const char* name;
  const char* url;
};

const std::vector<Kind> kinds = {
    {"workspace_page", "https://tech.quillon.example/session/abc?x=1#f"},
    {"workspace_origin", "https://tech.quillon.example/"},
    {"sign_in_start", "https://tech.quillon.example/api/auth/supabase/native-start?scheme=quillon"},
    {"callback", "quillon://auth/callback?code=3f1c2a9e-7b4d-4e8a-9c21-5d6e8f0a1b2c"},
    {"check_for_updates", "https://tech.quillon.example/__native/check-for-updates"},
    {"manifest", "https://downloads.quillon.example/native/stable/latest/download-manifest.json"},
    {"artifact",
     "https://downloads.quillon.example/native/stable/releases/0.1.50/linux/quillon-native-app_0.1.50_amd64.deb"},
    {"embedded_page", "quillon-app://app.invalid/index.html"},
};

void parse_ours(benchmark::State& state, std::vector<const char*> inputs) {
  for (auto _ : state) {
    for (const char* input : inputs) {
      auto url = quillon::url::parse(input);
      if (!url) state.SkipWithError("our parser refused a benchmark URL");
      benchmark::DoNotOptimize(url);
    }
  }
}

void parse_glib(benchmark::State& state, std::vector<const char*> inputs) {
  for (auto _ : state) {
    for (const char* input : inputs) {
      GUri* uri = g_uri_parse(input, G_URI_FLAGS_NONE, nullptr);
      if (uri == nullptr) state.SkipWithError("g_uri_parse refused a benchmark URL");
      benchmark::DoNotOptimize(uri);
      if (uri != nullptr) g_uri_unref(uri);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> all;
  for (const auto& kind : kinds) {
    benchmark::RegisterBenchmark((std::string("ours/") + kind.name).c_str(), parse_ours,
                                 std::vector<const char*>{kind.url});
    benchmark::RegisterBenchmark((std::string("glib/") + kind.name).c_str(), parse_glib,
                                 std::vector<const char*>{kind.url});
    all.push_back(kind.url);
  }
  benchmark::RegisterBenchmark("ours/all_eight", parse_ours, all);
  benchmark::RegisterBenchmark("glib/all_eight", parse_glib, all);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool complete = true;
  for (const auto& kind : kinds) {
    const std::string label = std::string("URL parse ours/GLib, ") + kind.name;
    complete &=
        reporter.print_ratio(std::string("ours/") + kind.name, std::string("glib/") + kind.name, label.c_str(), false);
  }
  complete &= reporter.print_ratio("ours/all_eight", "glib/all_eight", "URL parse ours/GLib, all eight", false);
  return complete ? 0 : 1;
}
