/*
 * Exposes the generated icon pixels as a span, without copying them.
 */
#include "assets/window_icon.h"

#include "assets/embedded.h"

namespace tessaryn::assets {

std::span<const std::uint8_t> window_icon_rgba() {
    return generated::window_icon_rgba;
}

}  // namespace tessaryn::assets
