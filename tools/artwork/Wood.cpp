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

    canvas.forEach ([&] (int x, int y, Rgb& c)
    {
        const auto fx = (float) x / (float) size, fy = (float) y / (float) size;

        // Rings, bent by slow periodic warps so the lines wander as real grain does.
        const auto warp = fbm (fx * 3.0f, fy * 2.0f, 4, 7u, 3, 2) * 1.6f
                        + fbm (fx * 8.0f, fy * 5.0f, 2, 9u, 8, 5) * 0.35f;
        const auto u = fx * (float) rings + warp;
        const auto ring = u - std::floor (u);

        // Latewood: a darker band with a sharp edge on one side, soft on the other.
        const auto band = smoothstep (0.55f, 0.78f, ring) * (1.0f - smoothstep (0.86f, 1.0f, ring));
        auto col = mix (early, late, band * 0.85f);

        // Fibres: fine streaks along the grain.
        const auto fibre = valueNoise ((float) x * 1.1f, (float) y / 24.0f, 11u, (int) (size * 1.1f), size / 24) - 0.5f;
        const auto fibre2 = valueNoise ((float) x * 0.375f, (float) y / 60.0f, 12u, (int) (size * 0.375f), size / 60) - 0.5f;
        col = col * (1.0f + fibre * 0.16f + fibre2 * 0.12f);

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
