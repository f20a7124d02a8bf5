#pragma once

#include "ui/rack/RackResources.h"

//==============================================================================
/*  Stateless painters of the rack kit. Each draws one hardware element from its arguments, the
    skin and the kit's fonts and textures, and leaves the context's clip and transform as it found
    them (colour, fill and font may change). Texts go through utf8Text before they are drawn.

    Angles are radians, 0 pointing up and growing clockwise.
*/

/** Styles of drawKnobBody. drawKnobBody takes the style as an int: any value other than 0, 1 and 3
    draws as skirted. */
enum class KnobBodyStyle : int
{
    dark = 0,
    ivory = 1,
    skirted = 2,
    silver = 3
};

void drawPanelFace (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin, float cornerSize);

void drawRackRail (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin, bool isLeft,
                   const juce::String& label, bool brandStyle);

void drawWoodCheek (juce::Graphics& g, juce::Rectangle<float> r, bool isLeft);

void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin,
                      const juce::String& title, bool screws);

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);

void drawEmbossedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Colour colour,
                       juce::Font font, juce::Justification justification, bool lightEmboss, float extraKerning);

void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float opacity, float spread,
                     float yOffset);

void drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float opacity, int radius,
                      int yOffset);

void drawCaptionPlate (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float maxWidth);

void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float radius, float pointerAngle, int style,
                   juce::Colour capColour, juce::Colour dotColour, float opacity);

inline void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float radius, float pointerAngle,
                          KnobBodyStyle style, juce::Colour capColour, juce::Colour dotColour, float opacity)
{
    drawKnobBody (g, centre, radius, pointerAngle, (int) style, capColour, dotColour, opacity);
}

void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, float radius, float startAngle, float endAngle,
                    int tickCount, const juce::Array<juce::String>& labels, juce::Colour colour, bool lightEmboss,
                    float labelHeight);

void drawPillButton (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, bool lit, bool hovered,
                     bool pressed, const juce::String& text);

void drawLed (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float level);

//==============================================================================
/** The point at the given angle and distance from a centre: (cx + d sin a, cy - d cos a). */
juce::Point<float> polarPoint (juce::Point<float> centre, float angle, float distance);

/** The square of side 2 d centred on a point. */
juce::Rectangle<float> centredSquare (juce::Point<float> centre, float d);
