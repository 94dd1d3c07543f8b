// The default icon of the program's windows.
#pragma once

#include <cstdint>
#include <span>

namespace tessaryn::assets {

inline constexpr int window_icon_side = 32;

// The emblem at 32 x 32 pixels: 4096 bytes, rows top to bottom, 4 bytes per pixel in R, G, B, A
// order (not premultiplied). Decoded at build time from shell/icons/32x32.png.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace tessaryn::assets
