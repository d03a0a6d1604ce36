#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace ombrive {

// Writes an uncompressed 24-bit BMP of the given size, every byte of its
// pixels set to grey (so different images can be told apart by colour).
inline void writeBmp(const std::filesystem::path& path, int width, int height, unsigned char grey) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const auto dataSize = static_cast<std::uint32_t>(rowBytes * height);
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](std::uint32_t v) { out.put(char(v & 0xFF)).put(char(v >> 8 & 0xFF)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out << "BM";
    u32(54 + dataSize), u32(0), u32(54);
    u32(40), u32(std::uint32_t(width)), u32(std::uint32_t(height)), u16(1), u16(24), u32(0),
        u32(dataSize), u32(2835), u32(2835), u32(0), u32(0);
    for (std::uint32_t n = 0; n < dataSize; ++n)
        out.put(static_cast<char>(grey));
}

} // namespace ombrive
