#include "FaceTexts.h"

std::vector<Vp::TextItem> makeFaceTexts()
{
    constexpr int oswald = 0, bebas = 1;
    constexpr int left = 0, centre = 1;

    const auto item = [] (float x, float y, const char* text, int font, float size, int colour, int justification,
                          float tracking, float rotation)
    {
        Vp::TextItem t;
        t.x = x;
        t.y = y;
        t.text = juce::String::fromUTF8 (text);
        t.fontKind = font;
        t.size = size;
        t.colourIndex = colour;
        t.justification = justification;
        t.tracking = tracking;
        t.rotation = rotation;
        t.bold = font != bebas;
        return t;
    };

    return {
        item (44.0f, 40.0f, "BRISVANE", bebas, 34.0f, 0, left, 1.0f, 0.0f),
        item (190.0f, 34.0f, "AIR  /  TUBE  /  PHONE-READY MASTERING", oswald, 9.5f, 1, left, 2.6f, 0.0f),
        item (60.0f, 75.0f, "AIR", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (380.0f, 75.0f, "TUBE + AIR", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (60.0f, 292.0f, "PHONE SPEAKER", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (380.0f, 292.0f, "OUTPUT", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (269.0f, 379.0f, "AUDITION ONLY", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (449.0f, 380.0f, "INPUT  L / R", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (936.0f, 378.0f, "CEILING", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (15.0f, 220.0f, "VALMORIN", oswald, 9.0f, 1, centre, 4.0f, -90.0f),
        item (1025.0f, 220.0f, "BRISVANE  v@VER@", oswald, 9.0f, 1, centre, 4.0f, 90.0f),
    };
}
