// libspng contexts as the core sets them up for decoding.
#pragma once

#include <spng.h>

#include <memory>
#include <span>
#include <string>

#include "standards/result.hpp"

namespace quillon::clipboard::spng {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The codec's own description of a failure.
[[nodiscard]] inline std::unexpected<std::string> failure(int code) { return fail(spng_strerror(code)); }

// A decoder over `png` whose own limits repeat the core's, so that no
// allocation inside the codec can outgrow what the header check allowed.
[[nodiscard]] Result<Context> decoder(std::span<const std::uint8_t> png);

}  // namespace quillon::clipboard::spng
