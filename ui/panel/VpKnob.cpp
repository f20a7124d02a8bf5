/*
 * Draws a rotary control around a cap that the faceplate picture already shows, and feeds mouse
 * input to the parameter. An invisible rotary slider fills the knob and is bound to the parameter
 * through a SliderParameterAttachment; its hit test answers only inside a circle of 1.18 radius
 * round the cap centre. Painting splits into a cached scale layer (ticks, scale labels, name),
 * which is rebuilt after the centre, the enablement or the theme changes, and live parts drawn
 * every paint: disabled shade, glow ring, value arc and pointer. A 33 ms timer eases the shown
 * value toward the parameter and the glow toward a hover or press target, and repaints only when
 * one of them moves noticeably.
 */
#include "VpKnob.h"

#include <cmath>

#include "ui/DesignLayout.h"
#include "ui/rack/RackResources.h"

namespace Vp
{
    namespace
    {
        /** Value pop-up styling for the knobs' sliders; the sliders themselves draw nothing. */
        class HiddenLook : public juce::LookAndFeel_V4
        {
        public:
            HiddenLook()
            {
                // These colours style the slider's value pop-up, which the knob shows in the
                // top-level component.
                setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff111010u));
                setColour (juce::TooltipWindow::textColourId, juce::Colour (0xfff6a43au));
                setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0x99f6a43au));
            }

            // Left empty so that the slider paints nothing; the knob's own paint draws everything
            // the user sees.
            void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}

            juce::Font getSliderPopupFont (juce::Slider&) override { return spaceMonoFont (12.0f, true); }

            void drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                             const juce::Rectangle<float>& body) override
            {
                g.setColour (juce::Colour (0xf2111010u));
                g.fillRoundedRectangle (body, 4.0f);

                // The outline is inset half a pixel so that its 1 px stroke falls inside the
                // filled body; jmax keeps a tiny body from getting a negative size.
                const auto edge = juce::Rectangle<float> (body.getX() + 0.5f, body.getY() + 0.5f,
                                                          juce::jmax (0.0f, body.getWidth() - 1.0f),
                                                          juce::jmax (0.0f, body.getHeight() - 1.0f));
                g.setColour (juce::Colour (0xb2f6a43au));
                g.drawRoundedRectangle (edge, 4.0f, 1.0f);
            }
        };

        /** Rounds to the nearest integer, an exact half to the even neighbour. */
        double roundHalfEven (double v)
        {
            // Examples: 2.5 stays 2 because floor 2 is even, 3.5 becomes 4, and -2.5 has floor -3,
            // which is odd, so it becomes -2.
            double r = std::floor (v);
            const double fraction = v - r;
            if (fraction > 0.5 || (fraction == 0.5 && std::fmod (r, 2.0) != 0.0))
                r += 1.0;
            return r;
        }
    } // namespace

    juce::LookAndFeel& getHiddenLook()
    {
        // A function-local static, built on the first call and shared by every knob.
        static HiddenLook hiddenLook;
        return hiddenLook;
    }

    juce::Point<float> knobPoint (juce::Point<float> c, float angleDegrees, float distance) noexcept
    {
        // Angles run clockwise from straight up, so x takes the sine and y subtracts the cosine
        // because screen y grows downward; 90 degrees at distance 10 gives (c.x + 10, c.y).
        const float a = juce::degreesToRadians (angleDegrees);
        return { c.x + distance * std::sin (a), c.y - distance * std::cos (a) };
    }

    juce::String knobScaleLabel (const juce::String& parameterText)
    {
        const auto t = parameterText.trim();
        // Keeps every sign, dot and digit anywhere in the text, so "-18 dB" yields "-18" and "2.5
        // kHz" yields "2.5".
        const auto s = t.retainCharacters ("+-.0123456789");

        // A lone sign or dot holds no number, and neither does an empty string; those take the
        // word path at the end.
        if (s.isNotEmpty() && s != "." && s != "-" && s != "+")
        {
            const double v = s.getDoubleValue();
            // Rounds half away from zero and serves only to test how close v is to a whole number.
            const double nearest = v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);

            juce::String result;
            // A magnitude of 10 or more, or a value within 0.05 of a whole number, prints as an
            // integer: 9.96 gives "10", 12.5 gives "12" by half-even rounding, while 2.5 is 0.5
            // away from 3 and prints as "2.5".
            if (std::abs (v) >= 10.0 || std::abs (v - nearest) <= 0.05 + 1.0e-9)
            {
                const double rounded = roundHalfEven (v);
                // A result of zero, even from a small negative value such as -0.02, prints as "0".
                result = juce::String (static_cast<long long> (rounded == 0.0 ? 0.0 : rounded));
            }
            else
            {
                result = juce::String (v, 1);
            }

            // The plus is kept only for a positive value whose retained text begins with '+', so
            // "+4.5" stays "+4.5" and "+0.0" prints as "0".
            if (s.startsWithChar ('+') && v > 0.0)
                result = "+" + result;

            // The frequency unit becomes a "k" suffix whatever its case, turning "2.5 kHz" into
            // "2.5k".
            if (t.containsIgnoreCase ("khz"))
                result << "k";

            return result;
        }

        // Text without a number becomes its first word cut to four capitals, e.g. "Listen mode"
        // gives "LIST"; empty text gives an empty label, which paintScale skips.
        return t.upToFirstOccurrenceOf (" ", false, false).substring (0, 4).toUpperCase();
    }

    //==============================================================================
    bool Knob::KnobSlider::hitTest (int x, int y)
    {
        return hitTestCallback ? hitTestCallback (x, y) : juce::Slider::hitTest (x, y);
    }

    Knob::Knob (Look& lookToUse, juce::RangedAudioParameter& parameterToUse, const juce::String& labelText,
                float radiusToUse, float labelOffsetToUse, bool lightCapToUse)
        : Widget (lookToUse),
          slider (std::make_unique<KnobSlider>()),
          parameter (parameterToUse),
          label (labelText),
          radius (radiusToUse),
          labelOffset (labelOffsetToUse),
          lightCap (lightCapToUse)
    {
        // Small knobs (radius under 29) get three major ticks at 0, 0.5 and 1; larger ones get six
        // at 0, 0.2, 0.4, 0.6, 0.8 and 1. Each label comes from the parameter's text at that
        // normalised position.
        const int n = radius < 29.0f ? 3 : 6;
        for (int i = 0; i < n; ++i)
        {
            const float u = (float) i / (float) (n - 1);
            scalePositions.push_back (u);
            scaleLabels.add (knobScaleLabel (parameter.getText (u, 0)));
        }

        slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setLookAndFeel (&getHiddenLook());
        // The mouse must move 190 pixels to drag the slider across its whole range.
        slider->setMouseDragSensitivity (190);
        // The slider always covers the knob's local bounds (see resized), so its coordinates and
        // the stored centre share one origin.
        slider->hitTestCallback = [this] (int x, int y) {
            return juce::Point<float> ((float) x, (float) y).getDistanceFrom (centre) <= 1.18f * radius;
        };
        addAndMakeVisible (*slider);

        // The attachment sets the slider's range to the parameter's plain values and keeps the two
        // in step; no undo manager is used.
        attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *slider, nullptr);

        // The default is clamped to the normalised range, converted to a plain value and snapped
        // to a legal step, then used as the double-click reset target.
        const float defaultValue = parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue()));
        slider->setDoubleClickReturnValue (true, (double) parameter.getNormalisableRange().snapToLegalValue (defaultValue));

        // The first picture already shows the parameter: a knob must never open at zero and wait
        // for its first tick, or for a value change, to find out where it stands.
        shownValue = parameter.getValue();

        // Drives the easing of shownValue and glowLevel.
        startTimer (33);
    }

    Knob::~Knob()
    {
        // The timer stops first so that no tick runs on a half-destroyed knob; the look-and-feel
        // is detached and the attachment released before the slider it refers to is destroyed.
        stopTimer();
        slider->setLookAndFeel (nullptr);
        attachment.reset();
        slider.reset();
    }

    void Knob::setCentre (float cx, float cy)
    {
        // Half the box side covers the outer ticks plus 18 px for their labels.
        const float half = radius * DesignLayout::knobScaleOuter + 18.0f;
        const float left = cx - half;
        // The top also reaches the name line when the name sits above the cap (a negative
        // labelOffset).
        const float top = juce::jmin (cy + labelOffset - 12.0f, cy - half);

        const int x = (int) std::floor (left);
        const int y = (int) std::floor (top);
        const int w = (int) std::ceil ((cx + half) - left);
        const int h = (int) std::ceil ((cy + half) - top);

        // The centre is kept in local coordinates measured from the floored origin; cx = 100.4
        // with half = 50 gives x = 50 and a local centre.x of 50.4.
        const juce::Point<float> newCentre (cx - (float) x, cy - (float) y);

        // The scale is drawn around the centre, so a centre that moves inside unchanged bounds
        // needs a fresh layer too.
        if (newCentre != centre)
        {
            scaleLayer = juce::Image();
            repaint();
        }

        centre = newCentre;
        // setBounds triggers resized, which stretches the slider over the new bounds.
        setBounds (x, y, w, h);
    }

    void Knob::resized()
    {
        slider->setBounds (getLocalBounds());
    }

    void Knob::parentHierarchyChanged()
    {
        // The pop-up goes into the top-level component so that the knob's bounds do not clip it;
        // that component is only known once the knob sits in a hierarchy, hence this callback.
        // 2000 is the hover timeout in milliseconds.
        slider->setPopupDisplayEnabled (true, true, getTopLevelComponent(), 2000);
    }

    void Knob::enablementChanged()
    {
        // paintScale dims its ticks and text when disabled, so the cached layer must be rebuilt.
        scaleLayer = juce::Image();
        repaint();
    }

    void Knob::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // The scale layer holds theme colours, so a theme change drops it as well as repainting.
        scaleLayer = juce::Image();
        repaint();
    }

    void Knob::timerCallback()
    {
        const float v = parameter.getValue();
        // Moves 35% of the remaining distance per tick and snaps once within 0.0008; from 0 toward
        // 1 it reads 0.35, then 0.5775, and so on.
        float next = shownValue + (v - shownValue) * 0.35f;
        if (std::abs (v - next) < 0.0008f)
            next = v;

        // Glow aims at 1 while pressed, 0.55 while hovered and 0 otherwise, and closes 18% of the
        // gap per tick.
        const float target = slider->isMouseButtonDown() ? 1.0f : (slider->isMouseOver() ? 0.55f : 0.0f);
        const float nextGlow = glowLevel + (target - glowLevel) * 0.18f;

        // Steps below these thresholds are not stored, so nothing repaints once both values have
        // settled.
        if (std::abs (next - shownValue) > 0.00001f || std::abs (nextGlow - glowLevel) > 0.004f)
        {
            shownValue = next;
            glowLevel = nextGlow;
            repaint();
        }
    }

    void Knob::paint (juce::Graphics& g)
    {
        const bool enabled = isEnabled();
        // A disabled knob draws every live part at 38% strength.
        const float f = enabled ? 1.0f : 0.38f;
        const auto& colours = look.theme.colours;

        renderCachedLayer (g, getLocalBounds(), false, scaleLayer, scaleLayerScale,
                           [this] (juce::Graphics& layer) { paintScale (layer); });

        if (! enabled)
        {
            // A dark disc slightly wider than the cap shades it while disabled.
            const float r = 1.03f * radius;
            g.setColour (juce::Colour (0x6b000000u));
            g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
        }

        if (glowLevel > 0.01f)
        {
            const float r = 1.02f * radius;
            g.setColour (withAlphaOf (colours[4], glowLevel * 0.2f * f));
            g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 2.6f);
        }

        // No arc is drawn near zero. The arc runs from -135 degrees up to the pointer's angle in
        // 40 segments; a shown value of 0.5 ends it straight up at 0 degrees.
        if (shownValue > 0.01f)
        {
            juce::Path arc;
            for (int k = 0; k <= 40; ++k)
            {
                const auto p = knobPoint (centre, ((float) k / 40.0f) * shownValue * 270.0f - 135.0f,
                                          DesignLayout::knobArcRadius * radius);
                if (k == 0)
                    arc.startNewSubPath (p);
                else
                    arc.lineTo (p);
            }

            const auto stroke = [&] (float thickness) { return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };

            // A wide faint halo that thickens with the glow goes down first, then a thin 1.6 px
            // line on top of it.
            g.setColour (withAlphaOf (colours[4], (glowLevel * 0.18f + 0.16f) * f));
            g.strokePath (arc, stroke (glowLevel * 2.0f + 4.6f));
            g.setColour (withAlphaOf (colours[4], 0.9f * f));
            g.strokePath (arc, stroke (1.6f));
        }

        // The pointer runs from 0.22 to 0.68 of the radius and is at least 2 px thick; its shadow
        // is drawn first, offset down and right and slightly wider.
        const float angle = shownValue * 270.0f - 135.0f;
        const auto inner = knobPoint (centre, angle, 0.22f * radius);
        const auto tip = knobPoint (centre, angle, 0.68f * radius);
        const float t = juce::jmax (0.075f * radius, 2.0f);
        const juce::Point<float> shadowOffset (0.9f, 1.4f);

        g.setColour (withAlphaOf (juce::Colours::black, 0.45f * f));
        g.drawLine ({ inner + shadowOffset, tip + shadowOffset }, juce::jmax (0.085f * radius, 2.4f) + 0.8f);

        // The light-cap colour (index 5) or the dark-cap colour (index 6) keeps its own alpha,
        // scaled by the disabled factor.
        g.setColour (withAlphaTimes (lightCap ? colours[5] : colours[6], f));
        g.drawLine ({ inner, tip }, t);
        g.fillEllipse (tip.x - t * 0.5f, tip.y - t * 0.5f, t, t);
    }

    void Knob::paintScale (juce::Graphics& g)
    {
        // Everything drawn here ends up in the cached layer, so it may depend only on the centre,
        // the enablement, the theme, the labels and the name; those are exactly the things that
        // drop the cache.
        const float f = isEnabled() ? 1.0f : 0.38f;
        const auto& theme = look.theme;
        const auto tick = withAlphaTimes (theme.colours[3], f);

        const auto line = [&] (float angle, float from, float to, float thickness) { g.drawLine ({ knobPoint (centre, angle, from), knobPoint (centre, angle, to) }, thickness); };

        // Only knobs with a radius of 26 or more get 21 fine ticks, one every 13.5 degrees, at 55%
        // of the tick colour's alpha.
        if (radius >= 26.0f)
        {
            g.setColour (withAlphaTimes (tick, 0.55f));
            for (int k = 0; k <= 20; ++k)
                line (((float) k / 20.0f) * 270.0f - 135.0f, DesignLayout::knobScaleInner * radius, 1.19f * radius, 0.6f);
        }

        for (size_t i = 0; i < scalePositions.size(); ++i)
        {
            const float u = scalePositions[i];
            const float angle = u * 270.0f - 135.0f;
            g.setColour (tick);
            line (angle, DesignLayout::knobScaleInner * radius, DesignLayout::knobScaleOuter * radius, 1.0f);

            const auto& text = scaleLabels[(int) i];
            if (text.isEmpty())
                continue;

            // Labels at either end (u within 0.05 of 0 or 1) sit 6 px beyond the outer tick, the
            // rest 7 px: u = 0 gives |u - 0.5| = 0.5, so 6 px, and u = 0.2 gives 0.3, so 7 px.
            const float distance = DesignLayout::knobScaleOuter * radius + (std::abs (u - 0.5f) >= 0.45f ? 6.0f : 7.0f);
            const auto at = knobPoint (centre, angle, distance);

            TextItem item;
            item.x = at.x;
            // Lowering the baseline by 2.6 px centres the small text vertically on the computed
            // point.
            item.y = at.y + 2.6f;
            item.text = text;
            item.fontKind = 0;
            item.size = radius > 25.0f ? 6.8f : 6.0f;
            item.colourIndex = 3;
            item.justification = 1;
            item.tracking = 0.3f;
            drawTextItem (g, theme, item, f);
        }

        // The knob's name is bold, centred under (or above) the cap at labelOffset from the
        // centre.
        TextItem name;
        name.x = centre.x;
        name.y = centre.y + labelOffset;
        name.text = label;
        name.fontKind = 0;
        name.size = radius > 25.0f ? 10.5f : 9.0f;
        name.colourIndex = 0;
        name.justification = 1;
        name.tracking = 2.2f;
        name.bold = true;
        drawTextItem (g, theme, name, f);
    }
} // namespace Vp
