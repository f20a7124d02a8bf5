/*
 * Builds the faceplate lettering as text items, one per DesignLayout anchor, for drawing in list
 * order. The codes follow the Vp helpers: font kind 0 is Oswald and 1 is Bebas Neue in makeFont,
 * and justification 0 is left and 1 is centre in drawGlyphRun. Colour indices 0 to 2 pick theme
 * slots through themeColour.
 */
#include "FaceTexts.h"

#include "ui/DesignLayout.h"

std::vector<Vp::TextItem> makeFaceTexts()
{
    constexpr int oswald = 0, bebas = 1;
    constexpr int left = 0, centre = 1;

    const auto item = [] (DesignLayout::Spot at, const char* text, int font, float size, int colour, int justification,
                          float tracking, float rotation) {
        Vp::TextItem t;
        t.x = at.x;
        t.y = at.y;
        t.text = juce::String::fromUTF8 (text);
        t.fontKind = font;
        t.size = size;
        t.colourIndex = colour;
        t.justification = justification;
        t.tracking = tracking;
        t.rotation = rotation;
        // Every Oswald item gets drawGlyphRun's faux-bold second pass; Bebas text is drawn once.
        t.bold = font != bebas;
        return t;
    };

    // Rotation is in degrees, and drawTextItem turns it about the anchor; tracking is in design
    // pixels and becomes a kerning factor in makeFont.
    return {
        item (DesignLayout::titleAnchor, "BRISVANE", bebas, 34.0f, 0, left, 1.0f, 0.0f),
        item (DesignLayout::subtitleAnchor, "AIR  /  TUBE  /  PHONE-READY MASTERING", oswald, 9.5f, 1, left, 2.6f, 0.0f),
        item (DesignLayout::airHeading, "AIR", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (DesignLayout::tubeAirHeading, "TUBE + AIR", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (DesignLayout::phoneSpeakerHeading, "PHONE SPEAKER", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (DesignLayout::outputHeading, "OUTPUT", oswald, 9.5f, 2, left, 3.0f, 0.0f),
        item (DesignLayout::auditionOnlyCaption, "AUDITION ONLY", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (DesignLayout::inputCaption, "INPUT  L / R", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (DesignLayout::ceilingCaption, "CEILING", oswald, 8.0f, 1, centre, 2.4f, 0.0f),
        item (DesignLayout::makerEdgeText, "VALMORIN", oswald, 9.0f, 1, centre, 4.0f, -90.0f),
        item (DesignLayout::versionEdgeText, "BRISVANE  v@VER@", oswald, 9.0f, 1, centre, 4.0f, 90.0f),
    };
}
