#pragma once

// Where everything sits on the faceplate, in design pixels of the 1040 x 440 design space.
//
// The faceplate pictures are painted from this table (tools/artwork) and the editor places its
// widgets from it, so the knob caps, switch housings, meter bezels and jewel seats in the picture
// always line up with the widgets drawn over them. Move something here, then regenerate the
// pictures; never move a widget on its own.
//
// Plain constexpr data with no framework types, so both the editor and the generator can use it.

namespace DesignLayout
{

    struct Box
    {
        int x = 0, y = 0, w = 0, h = 0;

        constexpr int right() const noexcept { return x + w; }
        constexpr int bottom() const noexcept { return y + h; }
        constexpr float centreX() const noexcept { return (float) x + (float) w * 0.5f; }
        constexpr float centreY() const noexcept { return (float) y + (float) h * 0.5f; }
    };

    struct Spot
    {
        float x = 0.0f, y = 0.0f;
    };

    //==================================================================================================
    // Design space and picture scale.

    inline constexpr int designWidth = 1040;
    inline constexpr int designHeight = 440;

    // The faceplate pictures are painted at three times the design size (3120 x 1320).
    inline constexpr int pictureScale = 3;

    //==================================================================================================
    // Knobs. The cap is part of the picture (light or dark material); the widget draws scale, glow,
    // value arc and pointer around and on it. The pointer is dark on a light cap and light on a dark
    // cap in the night theme, dark on every cap in the studio theme.

    struct KnobPlace
    {
        const char* parameterId;
        const char* label;
        Spot centre;
        float radius;
        float labelOffset; // vertical distance of the knob's name from the centre; negative is above
        bool lightCap;
    };

    enum KnobIndex
    {
        brightnessKnob,
        warmthKnob,
        driveKnob,
        biasKnob,
        toneKnob,
        tubeMixKnob,
        depthKnob,
        translateKnob,
        mixKnob,
        outputKnob,
        numKnobs
    };

    // clang-format off
    inline constexpr KnobPlace knobs[numKnobs] = {
        { "brightness",     "BRIGHTNESS", { 125.0f, 170.0f }, 46.0f, -78.0f, true  },
        { "warmth",         "WARMTH",     { 272.0f, 170.0f }, 46.0f, -78.0f, true  },
        { "tubeDrive",      "DRIVE",      { 433.0f, 194.0f }, 30.0f, -54.0f, false },
        { "tubeBias",       "BIAS",       { 555.0f, 194.0f }, 30.0f, -54.0f, true  },
        { "tubeTone",       "TONE",       { 679.0f, 194.0f }, 30.0f, -54.0f, true  },
        { "tubeMix",        "TUBE MIX",   { 801.0f, 194.0f }, 30.0f, -54.0f, false },
        { "depth",          "DEPTH",      { 925.0f, 194.0f }, 30.0f, -54.0f, false },
        { "phoneTranslate", "TRANSLATE",  { 126.0f, 368.0f }, 32.0f, -56.0f, false },
        { "mix",            "MIX",        { 765.0f, 358.0f }, 28.0f, -52.0f, false },
        { "outputGain",     "OUTPUT",     { 850.0f, 358.0f }, 28.0f, -52.0f, false },
    };
    // clang-format on

    // Radii (as multiples of the knob radius) of what the knob widget draws around its cap: the picture
    // keeps the cap inside capEdge and leaves the ring up to scaleOuter free for the arc and the ticks.
    inline constexpr float knobArcRadius = 1.045f;
    inline constexpr float knobScaleInner = 1.12f;
    inline constexpr float knobScaleOuter = 1.27f;

    //==================================================================================================
    // Switches, selectors and the preset box: the picture carries their housings.

    // clang-format off
    inline constexpr Box presetBox        { 503,  18, 198,  24 };
    inline constexpr Box nightButton      { 711,  18,  73,  24 };
    inline constexpr Box bypassToggle     { 913,  18,  82,  24 };
    inline constexpr Box phoneCheckToggle { 205, 336, 130,  26 };
    inline constexpr Box ceilingToggle    { 893, 338,  86,  26 };
    inline constexpr Box modeRow          { 731,  70, 226,  23 };
    // clang-format on

    // The mode row's two items, in the row's own coordinates ("AIR", "TUBE + AIR").
    inline constexpr Box modeItems[2] = { { 0, 0, 109, 23 }, { 117, 0, 109, 23 } };

    //==================================================================================================
    // Meters and lamps: the picture carries their bezels and seats.

    // clang-format off
    inline constexpr Box inputLedsLeft  { 379, 331, 140,  12 };
    inline constexpr Box inputLedsRight { 379, 352, 140,  12 };
    inline constexpr Box vuMeter        { 530, 294, 190, 110 };
    inline constexpr Box tubeWindow     { 597,  66,  40,  58 };
    inline constexpr Box airJewel       { 314,  57,  28,  28 };
    inline constexpr Box tubeJewel      { 956,  57,  28,  28 };
    // clang-format on

    // The jewel's stone sits in a socket of this diameter at the jewel's centre.
    inline constexpr float jewelSocketDiameter = 15.0f;

    //==================================================================================================
    // The update pill hangs off a fixed right edge and grows to the left with its text.

    inline constexpr int updatePillRight = 491;
    inline constexpr int updatePillTop = 20;
    inline constexpr int updatePillHeight = 20;
    inline constexpr int updatePillMinWidth = 96;

    //==================================================================================================
    // Text anchors of the faceplate lettering (x is the left end, the centre or the right end by the
    // text's justification; y is the baseline). The picture carries no lettering but keeps these spots
    // clear of hardware.

    // clang-format off
    inline constexpr Spot titleAnchor          {   44.0f,  40.0f }; // left
    inline constexpr Spot subtitleAnchor       {  190.0f,  34.0f }; // left
    inline constexpr Spot airHeading           {   60.0f,  75.0f }; // left
    inline constexpr Spot tubeAirHeading       {  380.0f,  75.0f }; // left
    inline constexpr Spot phoneSpeakerHeading  {   60.0f, 292.0f }; // left
    inline constexpr Spot outputHeading        {  380.0f, 292.0f }; // left
    inline constexpr Spot auditionOnlyCaption  {  269.0f, 379.0f }; // centre
    inline constexpr Spot inputCaption         {  449.0f, 380.0f }; // centre
    inline constexpr Spot ceilingCaption       {  936.0f, 378.0f }; // centre
    inline constexpr Spot makerEdgeText        {   15.0f, 220.0f }; // centre, runs up the left edge
    inline constexpr Spot versionEdgeText      { 1025.0f, 220.0f }; // centre, runs down the right edge
    // clang-format on

    //==================================================================================================
    // Section fields: the recessed areas behind the four headings. Each heading sits near its field's
    // top-left corner; the fields hold every control of their section.

    // clang-format off
    inline constexpr Box airSection          {  36,  54, 322, 212 };
    inline constexpr Box tubeAirSection      { 366,  54, 638, 212 };
    inline constexpr Box phoneSpeakerSection {  36, 274, 322, 156 };
    inline constexpr Box outputSection       { 366, 274, 638, 156 };
    // clang-format on

} // namespace DesignLayout
