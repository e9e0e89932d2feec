/*
 * Returns the compiled-in setting as it stands, neither parsed nor checked.
 */
#include "configured_keys.hpp"

#include "quillon/build_settings.hpp"

namespace quillon::release {

std::string_view build_public_keys_text() { return build::update_public_keys; }

}  // namespace quillon::release
