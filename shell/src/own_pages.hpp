// The shell's own pages: the embedded page table, served at an origin that
// no remote page can carry.
#pragma once

#include <string>
#include <string_view>

#include "concat.hpp"
#include "quillon/build_settings.hpp"

namespace quillon::shell::detail {

// The URL of every own page starts with this.
inline std::string own_page_prefix() { return cat(build::embedded_page_scheme, "://", build::embedded_page_host, "/"); }

inline bool is_own_page(std::string_view url) { return url.starts_with(own_page_prefix()); }

}  // namespace quillon::shell::detail
