// Strict Base64 decoding of the largest image text the clipboard accepts
// (22,369,624 characters, the encoding of 16 MiB), against OpenSSL's
// EVP_DecodeBlock on the same input.
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "standards/base64.hpp"

namespace {

const std::string& input() {
  static const std::string text = [] {
    std::vector<std::uint8_t> bytes(16 * 1024 * 1024);
    std::mt19937_64 rng(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return quillon::base64::encode(bytes);
  }();
  return text;
}

void quillon_decode_strict(benchmark::State& state) {
  const std::string& text = input();
  for (auto _ : state) {
    auto out = quillon::base64::decode_strict(text);
    if (!out) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void openssl_evp_decode_block(benchmark::State& state) {
  const std::string& text = input();
  for (auto _ : state) {
    // Like the strict decoder, each run gets a fresh output buffer.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(quillon_decode_strict)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_evp_decode_block)->Unit(benchmark::kMillisecond);

}  // namespace

QUILLON_BENCH_MAIN_WITH_RATIO("quillon_decode_strict", "openssl_evp_decode_block", "quillon/EVP_DecodeBlock", false)
