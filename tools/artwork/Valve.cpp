#include "Faceplate.h"

namespace art
{
namespace
{

constexpr int VW = 480, VH = 600;
constexpr float cx = 240.0f;

// The glass envelope: a straight tube with a round dome, standing in a base.
constexpr float glassLeft = 108.0f, glassRight = 372.0f;
constexpr float domeTop = 36.0f, glassBottom = 548.0f;

Plane mask (const juce::Path& p) { return rasterise (p, VW, VH, 1.0f); }

void add (Canvas& canvas, const Plane& amount, Rgb colour, float gain)
{
    for (size_t i = 0; i < canvas.px.size(); ++i)
    {
        const auto a = amount.v[i] * gain;
        if (a > 0.0f)
            canvas.px[i] = canvas.px[i] + colour * a;
    }
}

juce::Path envelope()
{
    const auto r = (glassRight - glassLeft) * 0.5f;
    juce::Path p;
    p.startNewSubPath (glassLeft, glassBottom);
    p.lineTo (glassLeft, domeTop + r);
    p.addCentredArc (cx, domeTop + r, r, r, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    p.lineTo (glassRight, glassBottom);
    p.closeSubPath();
    return p;
}

} // namespace

Canvas paintValve()
{
    Canvas canvas (VW, VH);

    // Dark warm surround with a faint glow in the middle.
    canvas.forEach ([] (int x, int y, Rgb& c) {
        const auto dx = ((float) x - cx) / 260.0f, dy = ((float) y - 300.0f) / 320.0f;
        const auto g = std::max (0.0f, 1.0f - (dx * dx + dy * dy));
        c = mix (hex (0x040302), hex (0x1a0d05), g * g);
    });

    const auto glass = mask (envelope());

    // Inside the glass a shade lighter: light scattering in the envelope.
    canvas.paint (glass, [] (int, int y, Rgb c) {
        const auto t = (float) y / (float) VH;
        return c + mix (hex (0x0d0a08), hex (0x080605), t);
    });

    // Getter flash: a smoky silver mirror on the dome.
    {
        juce::Path flash;
        flash.addRectangle (glassLeft, domeTop, glassRight - glassLeft, 130.0f);
        auto coverage = mask (flash);
        for (int y = 0; y < VH; ++y)
            for (int x = 0; x < VW; ++x)
            {
                const auto fade = 1.0f - smoothstep (95.0f, 158.0f, (float) y);
                coverage.at (x, y) *= fade * glass.at (x, y);
            }
        canvas.paint (
            coverage, [] (int x, int y, Rgb) {
                const auto streak = fbm ((float) x / 90.0f, (float) y / 14.0f, 3, 5u) * 0.5f + 0.5f;
                const auto sheen = std::pow (std::max (0.0f, 1.0f - std::abs ((float) x - 190.0f) / 90.0f), 2.0f);
                return mix (hex (0x202125), hex (0xb4b6bc), clamp01 (streak * 0.55f + sheen * 0.55f));
            },
            0.92f);
    }

    // Support rods and the glass stem with its lead wires.
    {
        juce::Path rods;
        for (const auto x : { 162.0f, 318.0f })
            rods.addRectangle (x - 2.5f, 150.0f, 5.0f, 350.0f);
        for (const auto x : { 206.0f, 274.0f })
            rods.addRectangle (x - 1.5f, 168.0f, 3.0f, 300.0f);
        const auto rodCov = mask (rods);
        canvas.paint (rodCov, [] (int x, int, Rgb) {
            // Round wire: a highlight down its left side.
            const auto centres = { 162.0f, 318.0f, 206.0f, 274.0f };
            float best = 1e9f, centre = 0.0f;
            for (const auto c : centres)
                if (std::abs ((float) x - c) < best)
                {
                    best = std::abs ((float) x - c);
                    centre = c;
                }
            const auto u = ((float) x + 0.5f - centre) / 2.5f;
            const auto hl = std::exp (-std::pow ((u + 0.35f) / 0.35f, 2.0f));
            return mix (hex (0x4a4440), hex (0xd8d0c4), hl);
        });

        juce::Path stem;
        stem.startNewSubPath (150.0f, 548.0f);
        stem.lineTo (200.0f, 492.0f);
        stem.lineTo (280.0f, 492.0f);
        stem.lineTo (330.0f, 548.0f);
        stem.closeSubPath();
        canvas.fill (mask (stem), hex (0x3a3430), 0.55f);

        juce::Path leads;
        for (int i = 0; i < 7; ++i)
        {
            const auto top = 200.0f + (float) i * 13.3f;
            const auto bottom = 150.0f + (float) i * 30.0f;
            leads.startNewSubPath (top, 470.0f);
            leads.lineTo (bottom, 560.0f);
        }
        juce::Path stroked;
        juce::PathStrokeType (2.0f).createStrokedPath (stroked, leads);
        canvas.fill (mask (stroked), hex (0x8b7a66), 0.8f);
    }

    // Mica spacers: thin translucent sheets seen edge-on, catching the glow in the middle.
    juce::Path micas;
    micas.addRoundedRectangle (126.0f, 168.0f, 228.0f, 9.0f, 3.0f);
    micas.addRoundedRectangle (126.0f, 441.0f, 228.0f, 9.0f, 3.0f);
    const auto micaCov = mask (micas);
    canvas.paint (
        micaCov, [] (int x, int y, Rgb c) {
            const auto v = fbm ((float) x / 18.0f, (float) y / 3.0f, 3, 21u) * 0.3f + 0.45f;
            const auto warm = std::exp (-std::pow (((float) x - cx) / 60.0f, 2.0f));
            const auto sheet = mix (hex (0xb8b2a4), hex (0xffc890), warm * 0.6f);
            return mix (c, sheet, v);
        },
        0.7f);

    // Plates: dull carbonised nickel with pressed ribs and folded flanges, split by the slot the
    // cathode shows through. Lit faintly from the front and warmly from the slot.
    juce::Path plates;
    plates.addRoundedRectangle (168.0f, 184.0f, 60.0f, 250.0f, 3.0f);
    plates.addRoundedRectangle (252.0f, 184.0f, 60.0f, 250.0f, 3.0f);
    const auto plateCov = mask (plates);
    canvas.paint (plateCov, [] (int x, int y, Rgb) {
        const bool left = x < 240;
        const auto localX = (float) (left ? x - 168 : x - 252) / 60.0f; // 0..1 across the plate
        const auto towardSlot = left ? localX : 1.0f - localX;
        const auto rib = std::sin (localX * juce::MathConstants<float>::pi * 4.0f);
        const auto ribLight = std::cos (localX * juce::MathConstants<float>::pi * 4.0f);
        const auto flange = 1.0f - smoothstep (0.0f, 6.0f, std::min ((float) y - 184.0f, 434.0f - (float) y));
        const auto grain = (hash2 (x, y, 23u) - 0.5f) * 0.08f + fbm ((float) x / 8.0f, (float) y / 30.0f, 2, 24u) * 0.12f;
        auto col = hex (0x2f2c29) * (0.80f + rib * 0.05f + ribLight * 0.10f + grain);
        col = mix (col, hex (0x6a625a), flange * 0.6f);
        // Warm light from the slot creeping over the inner half.
        col = col + hex (0x5a2a0a) * (std::pow (towardSlot, 6.0f) * 0.9f);
        return col;
    });

    // The heater glow: a hot core in the slot, light leaking round the plates' ends.
    Plane emission (VW, VH);
    {
        juce::Path core;
        core.addRoundedRectangle (233.0f, 196.0f, 14.0f, 226.0f, 6.0f);
        core.addRoundedRectangle (228.0f, 178.0f, 24.0f, 10.0f, 4.0f);
        core.addRoundedRectangle (228.0f, 430.0f, 24.0f, 10.0f, 4.0f);
        emission = mask (core);
    }

    const auto halo = blur (emission, 26.0f);
    const auto bloom = blur (emission, 8.0f);
    for (size_t i = 0; i < canvas.px.size(); ++i)
    {
        // Light falls on everything in the glass, least on the plates' faces.
        const auto onPlate = plateCov.v[i];
        const auto light = halo.v[i] * (1.0f - onPlate * 0.55f);
        canvas.px[i] = canvas.px[i] + hex (0xff7a1c) * (light * 2.2f) * glass.v[i];
    }
    add (canvas, bloom, hex (0xff9a3a), 1.4f);
    canvas.paint (emission, [] (int x, int y, Rgb) {
        // Hottest in the middle of the cathode, cooler towards its ends and edges.
        const auto along = std::abs ((float) y - 309.0f) / 125.0f;
        const auto across = std::abs ((float) x + 0.5f - cx) / 7.0f;
        const auto heat = clamp01 (1.0f - along * along * 0.7f) * (1.0f - across * across * 0.35f);
        const auto flicker = valueNoise1 ((float) y / 9.0f, 31u) * 0.15f;
        return mix (hex (0xe0561a), hex (0xffe2a0), clamp01 (heat * 0.85f + flicker));
    });

    // Grid wires wound in front of the cathode: fine dark turns across the slot.
    {
        juce::Path grid;
        for (float y = 192.0f; y < 430.0f; y += 6.5f)
            grid.addRectangle (226.0f, y, 28.0f, 1.6f);
        canvas.fill (mask (grid), hex (0x2a1a10), 0.55f);
    }

    // Rim light on the plate edges facing the slot.
    {
        juce::Path rims;
        rims.addRectangle (224.0f, 190.0f, 4.0f, 238.0f);
        rims.addRectangle (252.0f, 190.0f, 4.0f, 238.0f);
        add (canvas, blur (mask (rims), 1.5f), hex (0xff9040), 0.55f);
    }

    // Glass: bright rims along the silhouette and two tall reflections.
    {
        auto edge = blur (glass, 3.0f);
        for (size_t i = 0; i < edge.v.size(); ++i)
        {
            const auto e = edge.v[i];
            edge.v[i] = std::max (0.0f, 1.0f - std::abs (e - 0.5f) * 2.2f);
        }
        add (canvas, edge, hex (0x9a8f84), 0.35f);

        Plane streaks (VW, VH);
        for (int y = 0; y < VH; ++y)
            for (int x = 0; x < VW; ++x)
            {
                const auto fy = smoothstep ((float) domeTop + 40.0f, 160.0f, (float) y) * (1.0f - smoothstep (470.0f, 548.0f, (float) y));
                const auto left = std::exp (-std::pow (((float) x - 142.0f) / 9.0f, 2.0f));
                const auto leftSoft = std::exp (-std::pow (((float) x - 152.0f) / 22.0f, 2.0f));
                const auto right = std::exp (-std::pow (((float) x - 342.0f) / 6.0f, 2.0f));
                streaks.at (x, y) = (left * 0.55f + leftSoft * 0.12f + right * 0.22f) * fy * glass.at (x, y);
            }
        add (canvas, streaks, hex (0xfff4e6), 0.9f);
    }

    // Base: dark bakelite below the glass.
    {
        juce::Path base;
        base.addRoundedRectangle (118.0f, 548.0f, 244.0f, 70.0f, 6.0f);
        canvas.paint (mask (base), [] (int x, int y, Rgb) {
            const auto g = (hash2 (x, y, 41u) - 0.5f) * 0.05f;
            const auto lit = std::exp (-std::pow (((float) x - 170.0f) / 40.0f, 2.0f)) * 0.25f;
            return hex (0x1c120c) * (1.0f + g + lit);
        });
    }

    // Keep everything in range before the picture is stored.
    for (auto& c : canvas.px)
        c = { clamp01 (c.r), clamp01 (c.g), clamp01 (c.b) };

    return canvas;
}

} // namespace art
