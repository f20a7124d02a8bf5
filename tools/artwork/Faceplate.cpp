/*
 * Paints the faceplate picture pixel by pixel into a W by H Canvas, in one of two palettes.
 * paintFaceplate picks a Style and then builds up layers in a fixed order: brushed plate, recessed
 * section fields, knob caps with their seats, raised housings with wells, jewel seats, four corner
 * screws and a final vignette. Each layer mixes over the ones before it, so that order decides
 * what covers what. Shapes are given in design units; maskOf turns them into coverage planes,
 * which the shading helpers bevel, shadow and paint through.
 */
#include "Faceplate.h"

#include "ui/DesignLayout.h"

namespace art
{
namespace
{

namespace L = DesignLayout;

// Every design coordinate is multiplied by S before it becomes a pixel index; W and H are the
// canvas size in pixels.
constexpr float S = (float) L::pictureScale; // picture pixels per design pixel
constexpr int W = L::designWidth * L::pictureScale;
constexpr int H = L::designHeight * L::pictureScale;

//==================================================================================================
struct CapMaterial
{
    Rgb face;          // top face
    Rgb chamfer;       // the cut ring between face and shoulder
    Rgb shoulder;      // knurled shoulder
    float spun;        // strength of the spun highlight on the face
    float specular;    // strength of the point highlight
    float ringTexture; // strength of the concentric turning marks
};

// Every colour and strength that differs between the two themes; the painting functions read their
// theme only from a Style.
struct Style
{
    // Besides the fields, night is read directly to pick noise seeds and a few strengths that have
    // no field of their own.
    bool night;

    Rgb panelTop, panelBottom;
    float panelBrush;

    Rgb sectionTop, sectionBottom;
    float sectionGrain;
    float sectionShadow;

    Rgb seat;

    Rgb bezel;
    float bezelBrush;
    Rgb well;

    Rgb highlight;
    float bevelLight, bevelDark;
    float dropShadow;

    CapMaterial lightCap, darkCap;
    Rgb paper;
    Rgb screw;
};

Style nightStyle()
{
    Style s {};
    s.night = true;
    s.panelTop = hex (0x393b3f);
    s.panelBottom = hex (0x27282b);
    s.panelBrush = 0.055f;
    s.sectionTop = hex (0x1f2022);
    s.sectionBottom = hex (0x1b1c1e);
    s.sectionGrain = 0.030f;
    s.sectionShadow = 0.75f;
    s.seat = hex (0x0c0c0d);
    s.bezel = hex (0x45474c);
    s.bezelBrush = 0.05f;
    s.well = hex (0x0a0a0a);
    s.highlight = hex (0xf2f0ea);
    s.bevelLight = 0.55f;
    s.bevelDark = 0.75f;
    s.dropShadow = 0.80f;
    // Cap values in order: face, chamfer, shoulder, then the spun, specular and ringTexture
    // strengths.
    s.lightCap = { hex (0xaeafad), hex (0xeeeeec), hex (0x8e9090), 0.55f, 0.55f, 0.07f };
    s.darkCap = { hex (0x1c1d1f), hex (0xb4b5b5), hex (0x2a2b2e), 0.22f, 0.35f, 0.10f };
    s.paper = hex (0xeadfc2);
    s.screw = hex (0x6c6e72);
    return s;
}

Style studioStyle()
{
    Style s {};
    s.night = false;
    s.panelTop = hex (0xe0ded7);
    s.panelBottom = hex (0xcac8c0);
    s.panelBrush = 0.040f;
    s.sectionTop = hex (0xcfcdc5);
    s.sectionBottom = hex (0xc6c4bb);
    s.sectionGrain = 0.022f;
    s.sectionShadow = 0.45f;
    s.seat = hex (0x4f4d48);
    s.bezel = hex (0xa9a8a3);
    s.bezelBrush = 0.045f;
    s.well = hex (0x121110);
    s.highlight = hex (0xffffff);
    s.bevelLight = 0.75f;
    s.bevelDark = 0.45f;
    s.dropShadow = 0.45f;
    s.lightCap = { hex (0xd2d1cc), hex (0xfbfaf7), hex (0xb3b2ad), 0.50f, 0.45f, 0.06f };
    s.darkCap = { hex (0x8a8985), hex (0xd9d8d4), hex (0x6f6e6a), 0.45f, 0.40f, 0.08f };
    s.paper = hex (0xeadfc2);
    s.screw = hex (0x9a9994);
    return s;
}

//==================================================================================================
juce::Rectangle<float> rectOf (const L::Box& b)
{
    return { (float) b.x, (float) b.y, (float) b.w, (float) b.h };
}

// Paths go in as design units and come out as a W by H coverage plane scaled by S, so callers
// never scale paths themselves.
Plane maskOf (const juce::Path& designPath)
{
    return rasterise (designPath, W, H, S);
}

// Brushed metal: long horizontal streaks plus a per-line shimmer.
float brushed (int x, int y, std::uint32_t seed)
{
    const auto fx = (float) x, fy = (float) y;
    // Dividing x by hundreds and y by less than one makes the noise change far faster down than
    // across, which stretches it into horizontal streaks.
    const auto longStreak = valueNoise (fx / 420.0f, fy / 0.9f, seed) - 0.5f;
    const auto shortStreak = valueNoise (fx / 55.0f, fy / 0.7f, seed + 7u) - 0.5f;
    // hash2 with x fixed at 0 gives each pixel row a single value, which makes a thin line of
    // shimmer.
    const auto line = hash2 (0, y, seed + 13u) - 0.5f;
    return longStreak * 0.55f + shortStreak * 0.30f + line * 0.35f;
}

float mottle (int x, int y, std::uint32_t seed)
{
    return fbm ((float) x / 700.0f, (float) y / 700.0f, 3, seed);
}

Rgb scaled (Rgb c, float k) { return { c.r * k, c.g * k, c.b * k }; }

// Applies bevel light to the band of width `band` (picture pixels) inside a coverage plane.
// raised: the band slopes down towards the outside; otherwise down towards the inside (a recess).
void bevel (Canvas& canvas, const Plane& coverage, float band, float slope, bool raised, const Style& st,
            float gain = 1.0f)
{
    // distance is how far each pixel lies inside the shape; only pixels within about the band of
    // the edge get shaded.
    const auto distance = insideDistance (coverage);
    // The edge direction is taken from a blurred copy so that it turns smoothly; the blur radius
    // follows the band and is at least one pixel.
    const auto smooth = blur (coverage, std::max (1.0f, band * 0.45f));

    // The outer ring of pixels is skipped so that the neighbour reads below stay inside the plane.
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x)
        {
            const auto cov = coverage.at (x, y);
            const auto d = distance.at (x, y);
            if (cov <= 0.0f || d > band + 1.0f)
                continue;

            // The coverage gradient points inward, from 0 outside towards 1 inside.
            const auto gx = smooth.at (x + 1, y) - smooth.at (x - 1, y);
            const auto gy = smooth.at (x, y + 1) - smooth.at (x, y - 1);
            const auto len = std::sqrt (gx * gx + gy * gy);
            // Areas far inside or outside are flat and give no direction, so they are left as they
            // are.
            if (len < 1.0e-5f)
                continue;

            // Inward direction of the edge; the wall's normal tilts outwards on a raised edge and
            // inwards on a recess.
            const auto nx = gx / len, ny = gy / len;
            const auto sgn = raised ? -1.0f : 1.0f;
            // Full strength up to three quarters of the band, then fading to zero at band + 1;
            // e.g. band 8 is full to 6 and gone at 9.
            const auto weight = 1.0f - smoothstep (band * 0.75f, band + 1.0f, d);
            const auto n = normalised ({ sgn * nx * slope, sgn * ny * slope, 1.0f });
            // A positive amount mixes towards the highlight and a negative one darkens, so
            // flipping sgn turns a raised edge into a recess.
            const auto lightAmount = relativeLight (n) * weight * cov * gain;

            auto& c = canvas.at (x, y);
            if (lightAmount > 0.0f)
                c = mix (c, st.highlight, std::min (1.0f, lightAmount * st.bevelLight));
            else
                c = scaled (c, std::max (0.0f, 1.0f + lightAmount * st.bevelDark));
        }
}

// Shadow cast into a recess by its upper-left rim.
void innerShadow (Canvas& canvas, const Plane& coverage, float dx, float dy, float sigma, float strength)
{
    // The surround, shifted and blurred, overlaps the recess only along the rim it was shifted
    // across. Multiplying by coverage keeps the shadow inside, and the int casts drop the fraction
    // of the offsets.
    auto occluder = blur (shifted (inverted (coverage), (int) dx, (int) dy), sigma);
    for (size_t i = 0; i < occluder.v.size(); ++i)
        occluder.v[i] *= coverage.v[i];
    canvas.darken (occluder, strength);
}

// Soft shadow that a raised part casts on the plate around it.
void dropShadow (Canvas& canvas, const Plane& coverage, float dx, float dy, float sigma, float strength)
{
    // Multiplying by 1 − coverage keeps the shadow off the raised part itself, leaving it only on
    // the plate around it.
    auto shadow = blur (shifted (coverage, (int) dx, (int) dy), sigma);
    for (size_t i = 0; i < shadow.v.size(); ++i)
        shadow.v[i] *= 1.0f - coverage.v[i];
    canvas.darken (shadow, strength);
}

//==================================================================================================
// The plate itself: brushed anodised aluminium with a machined outer edge and two rack ears.

void paintPlate (Canvas& canvas, const Style& st)
{
    // Each theme uses its own fixed seed, so the two pictures get different grain.
    const auto seed = st.night ? 11u : 12u;

    canvas.forEach ([&] (int x, int y, Rgb& c) {
        // t runs from 0 on the top row to 1 on the bottom row and drives the vertical gradient.
        const auto t = (float) y / (float) (H - 1);
        auto base = mix (st.panelTop, st.panelBottom, t);
        const auto b = brushed (x, y, seed) * st.panelBrush;
        const auto m = mottle (x, y, seed + 3u) * 0.05f;
        // brushed and mottle add small signed offsets around 1, which then scale the base colour.
        const auto k = 1.0f + b + m;
        c = scaled (base, k);
    });

    // Machined outer edge: a narrow chamfer all round, lit from the upper left.
    const auto band = 2.2f * S;
    canvas.forEach ([&] (int x, int y, Rgb& c) {
        // Distances to the four edges are measured from pixel centres; the smallest one picks the
        // edge whose chamfer the pixel belongs to.
        const float dl = (float) x + 0.5f, dt = (float) y + 0.5f;
        const float dr = (float) W - dl, db = (float) H - dt;
        const auto d = std::min (std::min (dl, dr), std::min (dt, db));
        if (d > band)
            return;

        Vec3 outward { 0, 0, 0 };
        // Ties go to left, then right, then top, so a corner pixel takes a side edge.
        if (d == dl)
            outward = { -1, 0, 0 };
        else if (d == dr)
            outward = { 1, 0, 0 };
        else if (d == dt)
            outward = { 0, -1, 0 };
        else
            outward = { 0, 1, 0 };

        const auto n = normalised ({ outward.x * 0.9f, outward.y * 0.9f, 1.0f });
        // The chamfer is full at the edge and fades out between 60% and 100% of the band.
        const auto amount = relativeLight (n) * (1.0f - smoothstep (band * 0.6f, band, d));
        if (amount > 0.0f)
            c = mix (c, st.highlight, amount * st.bevelLight * 0.8f);
        else
            c = scaled (c, 1.0f + amount * st.bevelDark);
    });

    // Rack ears: a V-groove sets each ear off from the centre of the plate.
    for (const auto gx : { 30.0f, 1010.0f })
    {
        // Each groove is a dark strip from gx − 0.55 to gx + 0.25 with a lit strip right after it,
        // both running the full design height.
        juce::Path dark, lit;
        dark.addRectangle (gx - 0.55f, 0.0f, 0.8f, (float) L::designHeight);
        lit.addRectangle (gx + 0.25f, 0.0f, 0.7f, (float) L::designHeight);
        // The night theme darkens the groove more and lights it less than the studio theme.
        canvas.darken (blur (maskOf (dark), 0.8f), st.night ? 0.55f : 0.30f);
        canvas.fill (blur (maskOf (lit), 0.8f), st.highlight, st.night ? 0.10f : 0.55f);
    }

    // A broad soft reflection sweeping across the anodised face.
    canvas.forEach ([&] (int x, int y, Rgb& c) {
        const auto u = (float) x / (float) W, v = (float) y / (float) H;
        // diagonal is zero along a slanted line across the plate, and sheen is a Gaussian of it.
        // The sheen is 1 on the line and about 0.41 where diagonal is 0.2.
        const auto diagonal = u * 0.55f + v * 0.9f - 0.55f;
        const auto sheen = std::exp (-diagonal * diagonal / 0.045f);
        c = mix (c, st.highlight, sheen * (st.night ? 0.035f : 0.06f));
    });

    // Ventilation slots in the header between the theme button and the bypass switch.
    {
        juce::Path slots;
        const auto count = 7;
        // Slots are spread evenly from 22 units right of the theme button to 22 left of the bypass
        // switch. Seven slots leave six gaps, hence count − 1.
        const auto left = (float) L::nightButton.right() + 22.0f;
        const auto right = (float) L::bypassToggle.x - 22.0f;
        const auto pitch = (right - left) / (float) (count - 1);
        for (int i = 0; i < count; ++i)
            slots.addRoundedRectangle (left + pitch * (float) i - 1.3f, (float) L::nightButton.y + 3.0f, 2.6f,
                                       (float) L::nightButton.h - 6.0f, 1.3f);
        const auto slotCov = maskOf (slots);
        // Slots are first filled flat and dark; the inner shadow and the recess bevel then give
        // them depth.
        canvas.paint (slotCov, [&] (int, int, Rgb) { return scaled (st.panelBottom, 0.22f); });
        innerShadow (canvas, slotCov, 0.4f * S, 0.9f * S, 0.6f * S, 0.9f);
        bevel (canvas, slotCov, 0.8f * S, 1.6f, false, st, 1.0f);
    }

    // The ears are a touch darker, as if anodised in a separate pass.
    canvas.forEach ([&] (int x, int, Rgb& c) {
        // x goes back to design units so the ear limits match the groove positions used above.
        const auto fx = (float) x / S;
        if (fx < 30.0f || fx > 1010.0f)
            c = scaled (c, st.night ? 0.86f : 0.95f);
    });
}

//==================================================================================================
// The four recessed section fields.

void paintSections (Canvas& canvas, const Style& st)
{
    juce::Path fields;
    // All four fields share one coverage plane, so the shadow and bevel are worked out once for
    // all of them.
    for (const auto& b : { L::airSection, L::tubeAirSection, L::phoneSpeakerSection, L::outputSection })
        fields.addRoundedRectangle (rectOf (b), 7.0f);

    const auto coverage = maskOf (fields);
    const auto seed = st.night ? 21u : 22u;

    canvas.paint (coverage, [&] (int x, int y, Rgb) {
        const auto t = (float) y / (float) (H - 1);
        const auto base = mix (st.sectionTop, st.sectionBottom, t);
        const auto grain = (hash2 (x, y, seed) - 0.5f) * st.sectionGrain;
        const auto fine = brushed (x, y, seed + 5u) * st.panelBrush * 0.35f;
        const auto m = mottle (x, y, seed + 9u) * 0.04f;
        // pool brightens the upper left and darkens the lower right: +0.035 at the top-left corner
        // and −0.035 at the bottom-right.
        const auto pool = 0.07f * (0.5f - ((float) x / (float) W * 0.35f + t * 0.65f));
        return scaled (base, 1.0f + grain + fine + m + pool);
    });

    innerShadow (canvas, coverage, 1.2f * S, 2.2f * S, 2.4f * S, st.sectionShadow);
    bevel (canvas, coverage, 2.4f * S, 1.1f, false, st);
}

//==================================================================================================
// Knob caps with their seats. The widget draws ticks, arc, glow and pointer over them.

void paintKnob (Canvas& canvas, const L::KnobPlace& knob, const Style& st, std::uint32_t seed)
{
    // The knob's centre and radius come in design units and are scaled to pixels.
    const auto cx = knob.centre.x * S, cy = knob.centre.y * S;
    const auto R = knob.radius * S;
    const auto& mat = knob.lightCap ? st.lightCap : st.darkCap;

    // The seat reaches 10% beyond the cap. The cast shadow's centre sits about 0.13 R off and
    // fades out at 1.28 R, so it ends near 1.41 R, inside the 1.45 R reach.
    const auto seatOuter = 1.10f;
    const auto reach = 1.45f * R;
    // The bounds are clamped to the canvas so that canvas.at stays in range for knobs near the
    // border.
    const auto x0 = std::max (0, (int) (cx - reach)), x1 = std::min (W - 1, (int) (cx + reach) + 1);
    const auto y0 = std::max (0, (int) (cy - reach)), y1 = std::min (H - 1, (int) (cy + reach) + 1);

    // The light's direction in the picture plane, used to line up the bright bow on the face.
    const auto lightAzimuth = std::atan2 (lightDir.y, lightDir.x);
    // About one knurl per 7.5 pixels of circumference, rounded to a whole number so the ridges
    // close up around the cap; e.g. R = 40 gives round(33.5) = 34.
    const auto knurls = (float) std::lround (2.0f * pi * R / 7.5f);

    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            // Measured from pixel centres; d is in cap radii, so 1 is the cap's edge.
            const auto dx = (float) x + 0.5f - cx, dy = (float) y + 0.5f - cy;
            const auto dist = std::sqrt (dx * dx + dy * dy);
            const auto d = dist / R;
            const auto phi = std::atan2 (dy, dx);
            // rx and ry form the unit radial direction; it is zero at the exact centre to avoid
            // dividing by zero.
            const auto rx = dist > 0.0f ? dx / dist : 0.0f, ry = dist > 0.0f ? dy / dist : 0.0f;
            auto& c = canvas.at (x, y);

            // Seat: a shallow circular well the cap stands in, so the value arc has a dark bed.
            const auto seatCov = clamp01 (seatOuter * R - dist + 0.5f);
            // Coverage has about a one-pixel soft edge at 1.1 R, and pixels past it keep the
            // plate.
            if (seatCov > 0.0f)
            {
                auto floor = scaled (st.seat, 1.0f + (hash2 (x, y, seed) - 0.5f) * 0.05f);
                // The outer 0.035 R of the seat is its wall. Its normal tilts inward, so the side
                // facing the light brightens and the other side darkens.
                const auto wallStart = seatOuter - 0.035f;
                if (d > wallStart)
                {
                    const auto n = normalised ({ -rx * 1.2f, -ry * 1.2f, 1.0f });
                    const auto l = relativeLight (n);
                    floor = l > 0.0f ? mix (floor, st.highlight, l * (st.night ? 0.25f : 0.55f))
                                     : scaled (floor, 1.0f + l * 0.8f);
                }
                c = mix (c, floor, seatCov);
            }

            // Cast shadow of the cap, offset away from the light, plus a tight contact shadow.
            {
                // The shadow's centre is moved by (0.05 R, 0.12 R); it is full within 0.86 R of
                // that point and gone by 1.28 R.
                const auto sx = dx - 0.05f * R, sy = dy - 0.12f * R;
                const auto sd = std::sqrt (sx * sx + sy * sy) / R;
                const auto shadow = (1.0f - smoothstep (0.86f, 1.28f, sd)) * (st.night ? 0.70f : 0.50f);
                const auto contact = (1.0f - smoothstep (1.0f, 1.05f, d)) * 0.45f;
                // Cast and contact shadow together darken by at most 90%.
                c = scaled (c, 1.0f - std::min (0.9f, shadow + contact));
            }

            // The cap uses the same one-pixel soft edge at R; pixels outside it keep only the seat
            // and shadows.
            const auto capCov = clamp01 (R - dist + 0.5f);
            if (capCov <= 0.0f)
                continue;

            Vec3 n { 0, 0, 1 };
            Rgb base;
            float shine = 0.0f, gloss = 24.0f;

            // Three radial zones: face below 0.78 R, chamfer up to 0.845 R, shoulder out to the
            // edge. For example, R = 40 px gives a face out to 31.2 px and a chamfer out to 33.8
            // px.
            if (d < 0.78f)
            {
                // Top face: turned aluminium, the faintest dome. Turning marks catch the light in a
                // bow along the light's direction; a tiny centre mark is left by the lathe.
                const auto tilt = d * 0.08f;
                n = normalised ({ rx * tilt, ry * tilt, 1.0f });
                // One-dimensional noise of the radius makes concentric turning rings: fine ones at
                // 0.85 per pixel and broad ones at 0.23.
                const auto ring = valueNoise1 (dist * 0.85f, seed + 3u) - 0.5f;
                const auto ring2 = valueNoise1 (dist * 0.23f, seed + 4u) - 0.5f;
                // centreFade keeps texture and bow off the middle: it is zero below 0.02 R and
                // full from 0.30 R.
                const auto centreFade = smoothstep (0.02f, 0.30f, d);
                base = scaled (mat.face, 1.0f + (ring * 0.6f + ring2 * 0.4f) * mat.ringTexture * 2.0f * centreFade);
                // cosA peaks along the light's azimuth on both sides of the centre. The power 26
                // narrows it to a thin bow, and the power 4 gives a wider glow.
                const auto cosA = std::abs (std::cos (phi - lightAzimuth));
                const auto bow = std::pow (cosA, 26.0f) * (0.8f + ring * 1.6f);
                const auto bowWide = std::pow (cosA, 4.0f) * 0.30f;
                // across darkens the parts of the face at right angles to the light.
                const auto across = std::pow (std::abs (std::sin (phi - lightAzimuth)), 6.0f);
                base = mix (base, st.highlight, clamp01 (mat.spun * (bow + bowWide) * centreFade));
                base = scaled (base, 1.0f - across * mat.spun * 0.30f * centreFade);
                // A centre mark within 0.035 R, at most 25% darker.
                base = scaled (base, 1.0f - (1.0f - smoothstep (0.0f, 0.035f, d)) * 0.25f);
                shine = mat.specular * 0.35f;
                gloss = 10.0f;
            }
            else if (d < 0.845f)
            {
                // Diamond-cut chamfer: a bright bevelled ring.
                const auto tilt = 0.75f;
                // A steep fixed tilt turns the chamfer into a bright ring; gloss 40 also picks the
                // higher ambient below.
                n = normalised ({ rx * tilt, ry * tilt, 1.0f });
                base = mat.chamfer;
                shine = mat.specular * 1.4f;
                gloss = 40.0f;
            }
            else
            {
                // Knurled shoulder rolling over to the edge.
                const auto t = (d - 0.845f) / (1.0f - 0.845f);
                // t goes from 0 to 1 across the shoulder, so the tilt grows from tan(0.29) ≈ 0.3
                // to tan(1.38) ≈ 5.2. The surface rolls towards vertical at the edge.
                const auto tilt = std::tan ((0.25f + 0.95f * t) * 1.15f);
                // sin(phi·knurls) makes that many ridges around the cap; (tx, ty) is the tangent,
                // so each ridge tips the normal sideways.
                const auto ridge = std::sin (phi * knurls);
                const auto tx = -ry, ty = rx;
                n = normalised ({ rx * tilt + tx * ridge * 0.55f, ry * tilt + ty * ridge * 0.55f, 1.0f });
                base = scaled (mat.shoulder, 1.0f + ridge * 0.04f);
                shine = mat.specular * 0.8f;
                gloss = 18.0f;
            }

            // Diffuse light comes from the light direction, and the specular term from the half
            // vector raised to the zone's gloss and scaled by shine.
            const auto diffuse = std::max (0.0f, dot (n, lightDir));
            const auto specular = std::pow (std::max (0.0f, dot (n, halfVector)), gloss) * shine;
            // Polished parts mirror the room as well as the lamp, so they never fall fully dark.
            const auto ambient = gloss >= 40.0f ? 0.50f : 0.30f;
            auto lit = scaled (base, ambient + 0.85f * diffuse);
            lit = mix (lit, st.highlight, clamp01 (specular));

            // A fine dark line where the cap meets its seat.
            lit = scaled (lit, 1.0f - (smoothstep (0.975f, 1.0f, d)) * 0.45f);

            // The cap is mixed in by its edge coverage, over the seat and shadows already in c.
            c = mix (c, lit, capCov);
        }
}

//==================================================================================================
// Housings: a raised machined bezel round each switch, the preset box, the meters and the tube
// window, holding a dark recessed well (or the VU's paper).

void paintScrew (Canvas& canvas, float designX, float designY, float angle, const Style& st, float radius = 5.2f);

// One raised bezel (outer) and the recessed wells inside it; a housing can hold several wells, as
// the mode row does.
struct Housing
{
    std::vector<juce::Rectangle<float>> wells;
    juce::Rectangle<float> outer;
    float wellCorner, outerCorner;
};

std::vector<Housing> housings()
{
    // Most bezels are their well grown by 3 design units on each side.
    auto inflated = [] (const L::Box& b, float m) { return rectOf (b).expanded (m); };

    std::vector<Housing> list;
    list.push_back ({ { rectOf (L::presetBox) }, inflated (L::presetBox, 3.0f), 4.0f, 6.5f });
    list.push_back ({ { rectOf (L::nightButton) }, inflated (L::nightButton, 3.0f), 3.5f, 6.0f });
    list.push_back ({ { rectOf (L::bypassToggle) }, inflated (L::bypassToggle, 3.0f), 3.5f, 6.0f });
    list.push_back ({ { rectOf (L::phoneCheckToggle) }, inflated (L::phoneCheckToggle, 3.0f), 3.5f, 6.0f });
    list.push_back ({ { rectOf (L::ceilingToggle) }, inflated (L::ceilingToggle, 3.0f), 3.5f, 6.0f });

    Housing mode { {}, inflated (L::modeRow, 3.0f), 3.5f, 6.0f };
    // Mode item boxes are relative to the mode row, so they are moved by its origin; each item
    // gets its own well inside one shared bezel.
    for (const auto& item : L::modeItems)
        mode.wells.push_back (rectOf (item).translated ((float) L::modeRow.x, (float) L::modeRow.y));
    list.push_back (mode);

    // The two LED strips share one well (their union grown by 3), inside a bezel grown by 3 more.
    const auto leds = rectOf (L::inputLedsLeft).getUnion (rectOf (L::inputLedsRight)).expanded (3.0f);
    list.push_back ({ { leds }, leds.expanded (3.0f), 3.0f, 5.5f });

    // The VU's well is its box shrunk by 7; the paper card is later painted over that same
    // rectangle.
    const auto vuInner = rectOf (L::vuMeter).reduced (7.0f);
    list.push_back ({ { vuInner }, rectOf (L::vuMeter).expanded (3.0f), 2.0f, 8.0f });

    list.push_back ({ { rectOf (L::tubeWindow) }, inflated (L::tubeWindow, 5.0f), 2.5f, 7.5f });
    return list;
}

void paintHousings (Canvas& canvas, const Style& st)
{
    const auto list = housings();

    // All bezels go into one path and all wells into another, so each layer is rasterised and
    // shaded once.
    juce::Path outer, wells;
    for (const auto& h : list)
    {
        outer.addRoundedRectangle (h.outer, h.outerCorner);
        for (const auto& w : h.wells)
            wells.addRoundedRectangle (w, h.wellCorner);
    }

    const auto outerCov = maskOf (outer);
    // The drop shadow is already cut to outside the bezels and is laid down before they are
    // painted.
    dropShadow (canvas, outerCov, 0.9f * S, 1.8f * S, 2.2f * S, st.dropShadow);

    const auto seed = st.night ? 31u : 32u;
    canvas.paint (outerCov, [&] (int x, int y, Rgb) {
        const auto b = brushed (x, y, seed) * st.bezelBrush;
        return scaled (st.bezel, 1.0f + b + (hash2 (x, y, seed) - 0.5f) * 0.02f);
    });
    // Bezels are bevelled as raised edges; the wells below are bevelled as recesses.
    bevel (canvas, outerCov, 1.5f * S, 1.3f, true, st, 1.2f);

    const auto wellCov = maskOf (wells);
    canvas.paint (wellCov, [&] (int x, int y, Rgb) {
        const auto grain = (hash2 (x, y, seed + 1u) - 0.5f) * 0.04f;
        return scaled (st.well, 1.0f + grain);
    });
    innerShadow (canvas, wellCov, 0.6f * S, 1.2f * S, 1.2f * S, 0.8f);
    bevel (canvas, wellCov, 1.1f * S, 1.4f, false, st, 0.9f);

    // The VU's card: warm paper with a faint fibre, and a shade under the bezel's upper rim.
    const auto vuInner = rectOf (L::vuMeter).reduced (7.0f);
    juce::Path card;
    card.addRoundedRectangle (vuInner, 2.0f);
    const auto cardCov = maskOf (card);
    // Fibre noise changes every 6 pixels across and every 18 down, so the fibres run upright.
    canvas.paint (cardCov, [&] (int x, int y, Rgb) {
        const auto fibre = fbm ((float) x / 6.0f, (float) y / 18.0f, 3, seed + 7u) * 0.05f;
        const auto speck = (hash2 (x, y, seed + 8u) - 0.5f) * 0.03f;
        return scaled (st.paper, 1.0f + fibre + speck);
    });
    innerShadow (canvas, cardCov, 0.5f * S, 1.5f * S, 2.0f * S, 0.55f);

    // A faint reflection across the upper part of every well, so they read as dark glass rather
    // than holes.
    {
        juce::Path sheen;
        for (const auto& h : list)
            for (const auto& w : h.wells)
                sheen.addRoundedRectangle (w.reduced (1.0f).withHeight (w.getHeight() * 0.45f), h.wellCorner);
        const auto sheenCov = blur (maskOf (sheen), 0.8f * S);
        canvas.paint (
            sheenCov, [&] (int, int, Rgb c) { return mix (c, st.highlight, 1.0f); }, 0.035f);
    }

    // The VU bezel: a polished lip round the card and four small screws in its corners.
    {
        const auto outerRect = rectOf (L::vuMeter).expanded (3.0f);
        juce::Path lip;
        lip.addRoundedRectangle (vuInner.expanded (1.4f), 3.0f);
        // Without non-zero winding, the inner rectangle becomes a hole, leaving a ring from 0.2 to
        // 1.4 units outside the card.
        lip.setUsingNonZeroWinding (false);
        lip.addRoundedRectangle (vuInner.expanded (0.2f), 2.2f);
        const auto lipCov = maskOf (lip);
        canvas.paint (
            lipCov, [&] (int x, int y, Rgb c) {
                // Lit along the lower and right edges, where the lip faces the light.
                const auto fx = (float) x / S - vuInner.getCentreX(), fy = (float) y / S - vuInner.getCentreY();
                // facing grows towards the lower right and is 0.5 at the centre; at bottom centre
                // it is 0.5 + 0.8 = 1.3, clamped to 1.
                const auto facing = clamp01 ((fy / vuInner.getHeight() * 1.6f + fx / vuInner.getWidth() * 0.6f) + 0.5f);
                return mix (scaled (c, 0.55f), st.highlight, 0.25f + 0.6f * facing);
            },
            0.85f);

        const auto inset = 5.0f;
        int i = 0;
        for (const auto& p : { outerRect.getTopLeft(), outerRect.getTopRight(), outerRect.getBottomLeft(), outerRect.getBottomRight() })
        {
            // Each screw sits 5 units in from its corner, towards the centre both ways.
            const auto sx = p.x < outerRect.getCentreX() ? p.x + inset : p.x - inset;
            const auto sy = p.y < outerRect.getCentreY() ? p.y + inset : p.y - inset;
            // Each screw gets its own slot angle: 0.4, then 0.7 more per screw.
            paintScrew (canvas, sx, sy, 0.4f + 0.7f * (float) i++, st, 2.3f);
        }
    }
}

//==================================================================================================
// Jewel seats: a polished ring around the socket the widget fills.

void paintJewelSeat (Canvas& canvas, const L::Box& box, const Style& st)
{
    // The ring runs from the socket's radius out to 11.5 design units; the loop reaches 4 units
    // further to take in the drop shadow.
    const auto cx = box.centreX() * S, cy = box.centreY() * S;
    const auto inner = L::jewelSocketDiameter * 0.5f * S;
    const auto outer = 11.5f * S;
    const auto reach = outer + 4.0f * S;

    for (int y = (int) (cy - reach); y <= (int) (cy + reach); ++y)
        for (int x = (int) (cx - reach); x <= (int) (cx + reach); ++x)
        {
            const auto dx = (float) x + 0.5f - cx, dy = (float) y + 0.5f - cy;
            const auto dist = std::sqrt (dx * dx + dy * dy);
            const auto rx = dist > 0.0f ? dx / dist : 0.0f, ry = dist > 0.0f ? dy / dist : 0.0f;
            auto& c = canvas.at (x, y);

            // Shadow on the plate.
            {
                const auto sx = dx - 0.8f * S, sy = dy - 1.6f * S;
                const auto sd = std::sqrt (sx * sx + sy * sy);
                // The shadow is full within outer − 1 unit of its shifted centre and gone by outer
                // + 3.
                c = scaled (c, 1.0f - (1.0f - smoothstep (outer - 1.0f * S, outer + 3.0f * S, sd)) * st.dropShadow * 0.7f);
            }

            const auto ringCov = clamp01 (outer - dist + 0.5f);
            if (ringCov <= 0.0f)
                continue;

            Rgb col;
            if (dist < inner + 0.5f)
            {
                // The socket: a dark cup with a lit far rim.
                const auto n = normalised ({ -rx * (dist / inner) * 0.8f, -ry * (dist / inner) * 0.8f, 1.0f });
                // The inward tilt grows from 0 at the socket's centre to 0.8 at its rim, and
                // relativeLight brightens or darkens the dark base by it.
                col = scaled (hex (0x0b0b0c), 1.0f + relativeLight (n) * 1.5f);
            }
            else
            {
                // Polished torus.
                const auto t = std::clamp ((dist - (inner + outer) * 0.5f) / ((outer - inner) * 0.5f), -1.0f, 1.0f);
                // t runs from −1 at the inner edge to 1 at the outer edge. s equals 0.92·t because
                // sin(asin(x)) is x, and z completes a unit normal, so the ring is shaded as a
                // rounded tube.
                const auto s = std::sin (std::asin (t * 0.92f));
                const auto z = std::sqrt (std::max (0.0f, 1.0f - s * s));
                const Vec3 n { rx * s, ry * s, z };
                const auto diffuse = std::max (0.0f, dot (n, lightDir));
                const auto specular = std::pow (std::max (0.0f, dot (n, halfVector)), 30.0f);
                const auto base = st.night ? hex (0x8a8c90) : hex (0xb8b7b2);
                // Squaring diffuse darkens the sides of the torus faster than its crest.
                col = scaled (base, 0.25f + 0.9f * diffuse * diffuse);
                col = mix (col, st.highlight, clamp01 (specular * 1.2f));
            }

            c = mix (c, col, ringCov);
        }
}

//==================================================================================================
// Screws in the rack ears: domed heads with a cross slot.

void paintScrew (Canvas& canvas, float designX, float designY, float angle, const Style& st, float radius)
{
    const auto cx = designX * S, cy = designY * S;
    const auto r = radius * S;
    // The loop reaches 3 units past the head to take in the countersink shadow.
    const auto reach = r + 3.0f * S;
    const auto ca = std::cos (angle), sa = std::sin (angle);

    for (int y = (int) (cy - reach); y <= (int) (cy + reach); ++y)
        for (int x = (int) (cx - reach); x <= (int) (cx + reach); ++x)
        {
            const auto dx = (float) x + 0.5f - cx, dy = (float) y + 0.5f - cy;
            const auto dist = std::sqrt (dx * dx + dy * dy);
            auto& c = canvas.at (x, y);

            // Countersink ring and shadow.
            {
                const auto sx = dx - 0.11f * r, sy = dy - 0.21f * r;
                const auto sd = std::sqrt (sx * sx + sy * sy);
                // The shadow is centred (0.11 r, 0.21 r) off the head; it is full to 0.9 r from
                // there and gone by 1.4 r.
                c = scaled (c, 1.0f - (1.0f - smoothstep (r - 0.1f * r, r + 0.4f * r, sd)) * 0.55f);
            }

            const auto cov = clamp01 (r - dist + 0.5f);
            if (cov <= 0.0f)
                continue;

            const auto q = dist / r;
            const auto rx = dist > 0.0f ? dx / dist : 0.0f, ry = dist > 0.0f ? dy / dist : 0.0f;
            // The normal leans outward by up to 0.75 at the rim, and z keeps it unit length, so
            // the head reads as a dome.
            const auto s = q * 0.75f;
            const Vec3 n { rx * s, ry * s, std::sqrt (1.0f - s * s) };
            const auto diffuse = std::max (0.0f, dot (n, lightDir));
            const auto specular = std::pow (std::max (0.0f, dot (n, halfVector)), 22.0f);
            auto col = scaled (st.screw, 0.35f + 0.85f * diffuse);
            col = mix (col, st.highlight, clamp01 (specular * 0.8f));

            // Cross slot.
            const auto u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            // u and v are the pixel's coordinates turned by the screw's angle. Each slot is a bar
            // of half width slotHalf (at least 1.2 px) and half length 0.72 r along one axis.
            const auto slotHalf = std::max (0.11f * r, 1.2f), slotLen = r * 0.72f;
            const auto inA = (std::abs (v) < slotHalf && std::abs (u) < slotLen);
            const auto inB = (std::abs (u) < slotHalf && std::abs (v) < slotLen);
            if (inA || inB)
            {
                const auto edge = inA ? std::abs (v) : std::abs (u);
                // The slot's side with a positive offset is kept at 35% and the other at 12%; the
                // last pixel at the slot's edge blends back to the head.
                const auto lit = (inA ? v : u) > 0.0f ? 0.35f : 0.12f;
                col = mix (scaled (col, lit), col, smoothstep (slotHalf - 1.0f, slotHalf, edge));
            }

            c = mix (c, col, cov);
        }
}

//==================================================================================================
// Finish: a faint vignette and grain, the same in both themes.

void paintFinish (Canvas& canvas, const Style& st)
{
    const auto seed = st.night ? 41u : 42u;
    canvas.forEach ([&] (int x, int y, Rgb& c) {
        // u and v run from −1 to 1 across the picture. The vignette darkens the corners by
        // 0.07·1.6 = 11.2%, and the sides less than the top and bottom.
        const auto u = ((float) x / (float) W - 0.5f) * 2.0f, v = ((float) y / (float) H - 0.5f) * 2.0f;
        const auto vignette = 1.0f - 0.07f * (u * u * 0.6f + v * v);
        const auto grain = (hash2 (x, y, seed) - 0.5f) * 0.018f;
        c = scaled (c, vignette + grain);
    });
}

} // namespace

// Returns a new W by H canvas; night picks the palette.
Canvas paintFaceplate (bool night)
{
    const auto st = night ? nightStyle() : studioStyle();
    Canvas canvas (W, H);

    paintPlate (canvas, st);
    paintSections (canvas, st);

    // Knob seeds start at 100 and rise by knob index, so each cap's rings differ and none shares a
    // theme layer's seed.
    for (int i = 0; i < L::numKnobs; ++i)
        paintKnob (canvas, L::knobs[i], st, 100u + (std::uint32_t) i);

    paintHousings (canvas, st);
    paintJewelSeat (canvas, L::airJewel, st);
    paintJewelSeat (canvas, L::tubeJewel, st);

    // Positions are in design units, in the rack ears beyond 30 and 1010; each screw has its own
    // slot angle.
    paintScrew (canvas, 15.0f, 22.0f, 0.35f, st);
    paintScrew (canvas, 15.0f, 418.0f, 1.10f, st);
    paintScrew (canvas, 1025.0f, 22.0f, 0.75f, st);
    paintScrew (canvas, 1025.0f, 418.0f, 0.15f, st);

    paintFinish (canvas, st);
    return canvas;
}

} // namespace art
