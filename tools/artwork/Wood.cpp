#include "Faceplate.h"

namespace art
{

// Quarter-sawn walnut with the grain running down the cheek. Every noise term is periodic over the
// 480 pixels in both directions, so the texture tiles without a seam.
Canvas paintWood()
{
    constexpr int size = 480;
    constexpr int rings = 11;
    Canvas canvas (size, size);

    const auto early = hex (0x8a5a33), late = hex (0x4a2a14), deep = hex (0x2e190b);

    canvas.forEach ([&] (int x, int y, Rgb& c) {
        const auto fx = (float) x / (float) size, fy = (float) y / (float) size;

        // Rings, bent by slow periodic warps so the lines wander as real grain does, with a
        // finer wobble for the irregular growth of each year.
        const auto warp = fbm (fx * 2.0f, fy * 1.0f, 4, 7u, 2, 1) * 0.9f
                          + fbm (fx * 6.0f, fy * 3.0f, 3, 9u, 6, 3) * 0.22f;
        const auto u = fx * (float) rings + warp;
        const auto ring = u - std::floor (u);
        const auto year = (int) std::floor (u);
        const auto width = 0.55f + 0.3f * hash1 (((year % rings) + rings) % rings, 5u);

        // Latewood: a darker band, sharp where the next spring's growth starts.
        const auto band = smoothstep (width, width + 0.18f, ring) * (1.0f - smoothstep (0.93f, 1.0f, ring));
        auto col = mix (early, late, band * 0.8f);

        // Fibres: fine streaks along the grain, and soft long streaks.
        const auto fibre = valueNoise ((float) x * 1.5f, (float) y / 16.0f, 11u, (int) (size * 1.5f), size / 16) - 0.5f;
        const auto fibre2 = valueNoise ((float) x * 0.375f, (float) y / 60.0f, 12u, (int) (size * 0.375f), size / 60) - 0.5f;
        const auto streak = valueNoise ((float) x * 0.1f, (float) y / 120.0f, 14u, (int) (size * 0.1f), size / 120) - 0.5f;
        col = col * (1.0f + fibre * 0.18f + fibre2 * 0.14f + streak * 0.18f);

        // Figure: broad light and dark cloud across the board.
        const auto figure = fbm (fx * 2.0f, fy * 2.0f, 3, 13u, 2, 2);
        col = mix (col, deep, clamp01 (-figure * 0.55f));
        col = mix (col, hex (0xa06c40), clamp01 (figure * 0.35f));

        // Pores: short dark dashes along the grain.
        const auto py = y / 6, px = x;
        if (hash2 (px, py, 17u) > 0.985f)
            col = mix (col, deep, 0.55f);

        c = col;
    });

    return canvas;
}

} // namespace art
