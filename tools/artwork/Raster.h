/*
 * Paths go in through rasterise as coverage Planes, which are blurred, shifted, inverted or turned
 * into inside distances, then applied to a Canvas with paint, fill and darken. Callers mix in hash
 * noise and the shared light vectors to colour the result. The Canvas is finally turned into an
 * 8-bit image with toImage. Planes and the Canvas they are applied to must have the same width and
 * height, because pixels are matched by index and no size is checked.
 */
#pragma once

// A small floating-point paint kit for the artwork generator: RGB canvases, coverage planes made
// from framework paths, blurs, distance fields, noise and lighting helpers. Everything works in
// picture pixels; deterministic hashes instead of a random generator keep every run identical.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace art
{

constexpr float pi = 3.14159265358979f;

// A NaN input fails both comparisons and comes back unchanged.
inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float lerp (float a, float b, float t) noexcept { return a + (b - a) * t; }

inline float smoothstep (float e0, float e1, float x) noexcept
{
    // Example: smoothstep(95, 158, 126.5) gives t = 0.5 and a result of 0.5. The cubic has zero
    // slope at both ends, so there is no visible crease where the ramp starts or stops.
    const auto t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

//==================================================================================================
struct Rgb
{
    // Channels are not clamped here; sums of light can exceed 1 until the caller clamps them.
    float r = 0.0f, g = 0.0f, b = 0.0f;

    Rgb operator+ (Rgb o) const noexcept { return { r + o.r, g + o.g, b + o.b }; }
    Rgb operator- (Rgb o) const noexcept { return { r - o.r, g - o.g, b - o.b }; }
    Rgb operator* (float k) const noexcept { return { r * k, g * k, b * k }; }
    Rgb operator* (Rgb o) const noexcept { return { r * o.r, g * o.g, b * o.b }; }
};

// Example: 0x804020 gives r = 128/255 ≈ 0.502, g = 64/255 ≈ 0.251 and b = 32/255 ≈ 0.125.
inline Rgb hex (std::uint32_t rgb) noexcept
{
    return { (float) ((rgb >> 16) & 0xff) / 255.0f, (float) ((rgb >> 8) & 0xff) / 255.0f,
             (float) (rgb & 0xff) / 255.0f };
}

inline Rgb mix (Rgb a, Rgb b, float t) noexcept
{
    return { lerp (a.r, b.r, t), lerp (a.g, b.g, t), lerp (a.b, b.b, t) };
}

// Weighted sum using the Rec. 601 luma weights; for a colour in 0..1 the result is also in 0..1.
inline float luma (Rgb c) noexcept { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

//==================================================================================================
// Hash noise.

inline std::uint32_t hash32 (std::uint32_t x) noexcept
{
    // Alternating xor-shifts and odd multiplications spread the input bits across the word, and
    // equal inputs always give equal outputs.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline float hash2 (int x, int y, std::uint32_t seed) noexcept
{
    // y is mixed with the seed first and x is folded in before a final hash, so swapping x and y
    // gives a different value.
    const auto h = hash32 ((std::uint32_t) x * 0x9e3779b1u ^ hash32 ((std::uint32_t) y + seed * 0x85ebca6bu));
    // The top 24 bits fit a float exactly, so the result lies in [0, 1 - 2^-24].
    return (float) (h >> 8) * (1.0f / 16777216.0f);
}

inline float hash1 (int x, std::uint32_t seed) noexcept { return hash2 (x, 0x51ed27, seed); }

inline int wrapIndex (int i, int period) noexcept
{
    // A period of zero or less leaves the index unwrapped.
    if (period <= 0)
        return i;
    // C++ % keeps the sign of i, so for i = -1 and period 4, m = -1 is shifted to 3.
    const auto m = i % period;
    return m < 0 ? m + period : m;
}

// Smooth value noise in [0, 1); a period of 0 means not periodic along that axis.
inline float valueNoise (float x, float y, std::uint32_t seed, int periodX = 0, int periodY = 0) noexcept
{
    const auto fx = std::floor (x), fy = std::floor (y);
    const auto ix = (int) fx, iy = (int) fy;
    auto tx = x - fx, ty = y - fy;
    // The fade curve makes the slope zero at lattice points, which hides the grid.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);

    // With periodX = 4 and ix = 3, x0 = 3 and x1 = 0, so the noise repeats every 4 units.
    const auto x0 = wrapIndex (ix, periodX), x1 = wrapIndex (ix + 1, periodX);
    const auto y0 = wrapIndex (iy, periodY), y1 = wrapIndex (iy + 1, periodY);

    const auto a = hash2 (x0, y0, seed), b = hash2 (x1, y0, seed);
    const auto c = hash2 (x0, y1, seed), d = hash2 (x1, y1, seed);
    // A weighted average of four values in [0, 1) stays in [0, 1).
    return lerp (lerp (a, b, tx), lerp (c, d, tx), ty);
}

inline float valueNoise1 (float x, std::uint32_t seed) noexcept
{
    const auto fx = std::floor (x);
    auto t = x - fx;
    t = t * t * (3.0f - 2.0f * t);
    // Same fade and lattice as valueNoise, but along one axis with no wrapping.
    return lerp (hash1 ((int) fx, seed), hash1 ((int) fx + 1, seed), t);
}

// Fractal sum of value noise, centred on 0 (roughly -0.5 to 0.5).
inline float fbm (float x, float y, int octaves, std::uint32_t seed, int periodX = 0, int periodY = 0) noexcept
{
    // With 3 octaves the amplitudes are 0.5, 0.25 and 0.125, so norm = 0.875. Dividing by it keeps
    // the sum inside ±0.5.
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;

    for (int o = 0; o < octaves; ++o)
    {
        // Offsetting the seed by 101 per octave makes each octave a different lattice.
        sum += amp * (valueNoise (x, y, seed + (std::uint32_t) o * 101u, periodX, periodY) - 0.5f);
        norm += amp;
        x *= 2.0f;
        y *= 2.0f;
        // Periods double along with the coordinates, so every octave tiles at the same
        // picture-space period.
        periodX *= 2;
        periodY *= 2;
        amp *= 0.5f;
    }

    return sum / norm;
}

//==================================================================================================
// A plane of floats: coverage masks, heights, distances.

struct Plane
{
    // Row-major storage with v.size() == w * h; at() does no bounds check.
    int w = 0, h = 0;
    std::vector<float> v;

    Plane() = default;
    Plane (int width, int height, float fill = 0.0f) : w (width), h (height), v ((size_t) (width * height), fill) {}

    float& at (int x, int y) noexcept { return v[(size_t) (y * w + x)]; }
    float at (int x, int y) const noexcept { return v[(size_t) (y * w + x)]; }

    // Out-of-range coordinates repeat the nearest edge pixel.
    float clampedAt (int x, int y) const noexcept
    {
        return at (std::clamp (x, 0, w - 1), std::clamp (y, 0, h - 1));
    }
};

// Coverage of a path given in design pixels, rendered anti-aliased at `scale` picture pixels per
// design pixel.
inline Plane rasterise (const juce::Path& path, int w, int h, float scale)
{
    // The cleared single-channel image starts at 0; parts of the path beyond w × h are clipped.
    juce::Image image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::scale (scale));
    }

    Plane plane (w, h);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        const auto* line = data.getLinePointer (y);
        for (int x = 0; x < w; ++x)
            plane.at (x, y) = (float) line[x * data.pixelStride] / 255.0f;
    }

    return plane;
}

// The stride lets one routine run along rows (stride 1) or columns (stride w). Samples past either
// end repeat the edge value.
inline void boxBlurLine (const float* src, float* dst, int n, int stride, int radius)
{
    if (radius <= 0)
    {
        for (int i = 0; i < n; ++i)
            dst[i * stride] = src[i * stride];
        return;
    }

    const auto norm = 1.0f / (float) (2 * radius + 1);
    // A double accumulator limits drift from the repeated add and subtract.
    double acc = 0.0;

    for (int i = -radius; i <= radius; ++i)
        acc += src[std::clamp (i, 0, n - 1) * stride];

    for (int i = 0; i < n; ++i)
    {
        dst[i * stride] = (float) acc * norm;
        // The window slides by one: add the entering sample, drop the leaving one. Example: radius
        // 1 over {0, 3, 6} gives {1, 3, 5}.
        acc += src[std::min (i + radius + 1, n - 1) * stride] - src[std::max (i - radius, 0) * stride];
    }
}

// Near-Gaussian blur with the given standard deviation in pixels (three box passes each way).
inline Plane blur (const Plane& in, float sigma)
{
    Plane a = in;
    // Below 0.3 the smallest radius, 1, would already blur too much, so an unchanged copy is
    // returned.
    if (sigma < 0.3f)
        return a;

    // Three boxes of width w add a variance of 3(w² − 1)/12, so w = √(4σ² + 1) gives about σ².
    // Example: σ = 8 gives w ≈ 16.03 and radius 8.
    const auto boxWidth = std::sqrt (4.0f * sigma * sigma + 1.0f);
    const auto radius = std::max (1, (int) std::lround ((boxWidth - 1.0f) * 0.5f));

    Plane b (in.w, in.h);

    // Rows go from a to b and columns go from b back to a, so the result ends in a after each
    // pass.
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < a.h; ++y)
            boxBlurLine (&a.v[(size_t) (y * a.w)], &b.v[(size_t) (y * a.w)], a.w, 1, radius);
        for (int x = 0; x < a.w; ++x)
            boxBlurLine (&b.v[(size_t) x], &a.v[(size_t) x], a.h, a.w, radius);
    }

    return a;
}

inline Plane shifted (const Plane& in, int dx, int dy)
{
    // Content moves by (dx, dy); pixels uncovered by the move stay 0.
    Plane out (in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
        {
            const auto sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < in.w && sy < in.h)
                out.at (x, y) = in.at (sx, sy);
        }
    return out;
}

inline Plane inverted (const Plane& in)
{
    Plane out (in.w, in.h);
    for (size_t i = 0; i < in.v.size(); ++i)
        out.v[i] = 1.0f - in.v[i];
    return out;
}

// One-dimensional squared Euclidean distance transform (lower envelope of parabolas).
inline void distanceLine (const double* f, double* d, int n, std::vector<int>& v, std::vector<double>& z)
{
    // v holds the vertices of the parabolas in the envelope, and z holds the boundaries where each
    // one takes over.
    v.assign ((size_t) n, 0);
    z.assign ((size_t) n + 1, 0.0);
    int k = 0;
    z[0] = -1e30;
    z[1] = 1e30;

    for (int q = 1; q < n; ++q)
    {
        double s = 0.0;
        for (;;)
        {
            const auto p = v[(size_t) k];
            // s is where the parabola rooted at q meets the parabola at v[k].
            s = ((f[q] + (double) q * q) - (f[p] + (double) p * p)) / (2.0 * (q - p));
            // If that meeting point is left of v[k]'s own boundary, parabola v[k] is hidden and is
            // dropped.
            if (s <= z[(size_t) k])
                --k;
            else
                break;
        }

        ++k;
        v[(size_t) k] = q;
        z[(size_t) k] = s;
        z[(size_t) k + 1] = 1e30;
    }

    k = 0;
    for (int q = 0; q < n; ++q)
    {
        // Walks right along the envelope to the parabola that is lowest at q.
        while (z[(size_t) k + 1] < (double) q)
            ++k;
        const auto p = v[(size_t) k];
        d[q] = (double) (q - p) * (q - p) + f[p];
    }
}

// Distance in pixels from every pixel inside the coverage (>= 0.5) to the nearest pixel outside,
// with a half-pixel correction from the coverage itself; 0 outside.
inline Plane insideDistance (const Plane& coverage)
{
    const auto w = coverage.w, h = coverage.h;
    const double big = 1e20;
    // Inside pixels start near infinity and outside pixels start at 0, so the transform measures
    // distance to the outside.
    std::vector<double> grid ((size_t) (w * h));

    for (size_t i = 0; i < coverage.v.size(); ++i)
        grid[i] = coverage.v[i] >= 0.5f ? big : 0.0;

    // The scratch lines are sized for the longer side, so both passes can share them.
    const auto n = (size_t) std::max (w, h);
    std::vector<double> f (n), out (n);
    std::vector<int> vv;
    std::vector<double> zz;

    // A column pass followed by a row pass gives exact squared 2-D Euclidean distances, since the
    // transform separates by axis.
    for (int x = 0; x < w; ++x)
    {
        for (int y = 0; y < h; ++y)
            f[(size_t) y] = grid[(size_t) (y * w + x)];
        distanceLine (f.data(), out.data(), h, vv, zz);
        for (int y = 0; y < h; ++y)
            grid[(size_t) (y * w + x)] = out[(size_t) y];
    }

    for (int y = 0; y < h; ++y)
    {
        // Each row is transformed from the grid into out, then copied back.
        distanceLine (&grid[(size_t) (y * w)], out.data(), w, vv, zz);
        std::copy (out.begin(), out.begin() + w, grid.begin() + (long) (y * w));
    }

    Plane d (w, h);
    for (size_t i = 0; i < d.v.size(); ++i)
        d.v[i] = coverage.v[i] >= 0.5f ? (float) std::sqrt (grid[i]) - 1.5f + coverage.v[i] : 0.0f;

    return d;
}

//==================================================================================================
// The canvas: sRGB values from 0 to 1 per channel.

struct Canvas
{
    int w = 0, h = 0;
    // Row-major like Plane; the Plane indices used in paint and darken assume the same layout.
    std::vector<Rgb> px;

    Canvas (int width, int height, Rgb fill = {}) : w (width), h (height), px ((size_t) (width * height), fill) {}

    Rgb& at (int x, int y) noexcept { return px[(size_t) (y * w + x)]; }
    const Rgb& at (int x, int y) const noexcept { return px[(size_t) (y * w + x)]; }

    template <typename Fn>
    void forEach (Fn&& fn)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                fn (x, y, at (x, y));
    }

    // Paints colour(x, y) through a coverage plane.
    template <typename Fn>
    void paint (const Plane& coverage, Fn&& colour, float opacity = 1.0f)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = coverage.at (x, y) * opacity;
                // Negligible coverage is skipped, so the colour callback is not run there.
                if (a > 0.0005f)
                {
                    auto& c = at (x, y);
                    // The callback receives the current colour, so it can tint what is underneath
                    // rather than replace it.
                    c = mix (c, colour (x, y, c), std::min (a, 1.0f));
                }
            }
    }

    void fill (const Plane& coverage, Rgb colour, float opacity = 1.0f)
    {
        paint (
            coverage, [colour] (int, int, Rgb) { return colour; }, opacity);
    }

    // Darkens towards black (a shadow) by amount(x, y) in 0..1.
    void darken (const Plane& amount, float strength, Rgb tint = {})
    {
        for (size_t i = 0; i < px.size(); ++i)
        {
            // The tint defaults to black; the product is capped at 1 so a strong shadow never
            // overshoots the tint.
            const auto a = std::min (1.0f, amount.v[i] * strength);
            if (a > 0.0005f)
                px[i] = mix (px[i], tint, a);
        }
    }

    // Converts to an opaque framework image, with a faint dither so smooth gradients do not band.
    juce::Image toImage (std::uint32_t ditherSeed) const
    {
        juce::Image image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto& c = at (x, y);
                // The offset is within ±0.45 of a byte step. At v = 0.5, 127.5 + d rounds to 127
                // or 128 depending on the hash, which breaks up bands.
                const auto d = (hash2 (x, y, ditherSeed) - 0.5f) * 0.9f;
                auto toByte = [d] (float v) { return (juce::uint8) std::clamp ((int) std::lround (v * 255.0f + d), 0, 255); };
                data.setPixelColour (x, y, juce::Colour (toByte (c.r), toByte (c.g), toByte (c.b)));
            }

        return image;
    }
};

//==================================================================================================
// Lighting. The light comes from the upper left and a little in front, the same for every element.

struct Vec3
{
    float x, y, z;
};

inline Vec3 normalised (Vec3 v) noexcept
{
    const auto l = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    // The vector is divided by its own length, giving unit length.
    return { v.x / l, v.y / l, v.z / l };
}

inline float dot (Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Negative x is left, negative y is up because picture rows grow downward, and positive z points
// toward the viewer.
inline const Vec3 lightDir = normalised ({ -0.42f, -0.80f, 0.95f });
// The direction halfway between the light and a viewer looking along +z. A flat normal (0, 0, 1)
// gives relativeLight 0.
inline const Vec3 halfVector = normalised ({ lightDir.x, lightDir.y, lightDir.z + 1.0f });

// Light change relative to a flat surface for a surface normal: positive is brighter.
inline float relativeLight (Vec3 n) noexcept { return dot (n, lightDir) - lightDir.z; }

} // namespace art
