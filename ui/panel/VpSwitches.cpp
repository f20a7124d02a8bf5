/*
 * Draws the faceplate's pill-shaped switch marks and runs three controls that paint with them.
 * Button holds a lit state that its owner sets and reports a click through onClick. Toggle and
 * ChoiceRow are tied to a parameter through a juce::ParameterAttachment. A click sends a new value
 * through the attachment as one complete gesture. The shown state (on, selectedIndex) changes only
 * when the attachment's callback runs and repaints, so the control always follows the parameter.
 * In all three, a click counts only on mouse release, and a hover or press flag only changes how
 * the pill is drawn.
 */
#include "VpSwitches.h"

namespace Vp
{
    namespace
    {
        // Label colour for ChoiceRow items that are not selected; it has the same value as the
        // default textColour of Button and Toggle.
        const juce::Colour unselectedLabel { 0xffb9b2a0u };

        // Converts the event into c's own coordinates and tests half-open bounds. A release at x
        // == width, or anywhere after dragging off the control, counts as outside and so is not a
        // click.
        bool releasedInside (juce::Component& c, const juce::MouseEvent& e)
        {
            const auto p = e.getEventRelativeTo (&c).getPosition();
            return p.x >= 0 && p.y >= 0 && p.x < c.getWidth() && p.y < c.getHeight();
        }
    } // namespace

    void drawPill (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& label, bool lit,
                   juce::Colour litColour, juce::Colour labelColour, bool hover, bool pressed)
    {
        const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        // Pills taller than 22 px get the 10.5 size and shorter ones get 9.5; a 24 px pill gets
        // 10.5.
        const auto font = makeFont (0, h > 22.0f ? 10.5f : 9.5f, 1.6f);
        const float drop = pressed ? 0.8f : 0.0f;
        // The body is inset 1 px on every side, and its size is clamped at zero so a pill under 2
        // px cannot produce a negative rectangle.
        const juce::Rectangle<float> body (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

        juce::Colour textColour = labelColour;

        if (lit)
        {
            g.setColour (litColour.withAlpha ((juce::uint8) 26));
            // Three halo layers, widest first, grow by 4.2, 2.8 and 1.4 px with corners of 7, 6
            // and 5. Each layer uses alpha 26, so the glow gets denser where the layers overlap
            // near the body.
            for (int n = 3; n >= 1; --n)
            {
                const float grow = 1.4f * (float) n;
                g.fillRoundedRectangle ({ x - grow, y - grow, juce::jmax (0.0f, w + 2.0f * grow), juce::jmax (0.0f, h + 2.0f * grow) },
                                        (float) n + 4.0f);
            }

            g.setColour (litColour.withAlpha ((juce::uint8) (pressed ? 204 : 235)));
            g.fillRoundedRectangle (body, 2.5f);

            // The gloss fades from white at the top to clear at the pill's full height, but it is
            // filled only over the top 55 % of the body. For h = 24 that covers 12.1 px.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 76), 0.0f, y,
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, y + h, false));
            g.fillRoundedRectangle (body.withHeight (juce::jmax (0.0f, (h - 2.0f) * 0.55f)), 2.5f);

            // A lit pill always uses dark lettering, which replaces the labelColour passed in.
            textColour = juce::Colour (0xff1b1208u);
        }
        else if (hover)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
            g.fillRoundedRectangle (body, 2.5f);
        }

        g.setColour (textColour);
        // The label is centred horizontally. Its vertical anchor sits 3.4 px below the centre,
        // plus another 0.8 px while pressed.
        drawGlyphRun (g, label, font, x + w * 0.5f, y + h * 0.5f + 3.4f + drop, 1, true);
    }

    //==============================================================================
    Button::Button (Look& lookToUse) : Widget (lookToUse) {}

    void Button::setText (const juce::String& newText)
    {
        text = newText;
        repaint();
    }

    void Button::setLit (bool shouldBeLit, juce::Colour newLitColour)
    {
        lit = shouldBeLit;
        // Only a fully zero ARGB value keeps the old colour; a transparent colour with any nonzero
        // channel still replaces it.
        if (newLitColour.getARGB() != 0)
            litColour = newLitColour;
        repaint();
    }

    // clang-format off
    void Button::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
    void Button::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }
    void Button::mouseDown (const juce::MouseEvent&) { pressed = true; repaint(); }
    // clang-format on

    void Button::mouseUp (const juce::MouseEvent& e)
    {
        pressed = false;
        repaint();
        // pressed is cleared and the repaint is queued before the handler runs, so the button is
        // already drawn released whatever onClick does.
        if (releasedInside (*this, e) && onClick)
            onClick();
    }

    void Button::paint (juce::Graphics& g)
    {
        const bool enabled = isEnabled();
        // When disabled, the label drops to 40 % alpha and hover is not shown, but the pressed
        // offset still applies.
        drawPill (g, getLocalBounds().toFloat(), text, lit, litColour,
                  withAlphaTimes (textColour, enabled ? 1.0f : 0.4f), hovered && enabled, pressed);
    }

    //==============================================================================
    Toggle::Toggle (Look& lookToUse, juce::RangedAudioParameter* parameterToUse, juce::String onTextToUse,
                    juce::String offTextToUse, juce::Colour litColourToUse)
        : Widget (lookToUse),
          parameter (parameterToUse),
          onText (std::move (onTextToUse)),
          offText (std::move (offTextToUse)),
          litColour (litColourToUse)
    {
        jassert (parameter != nullptr);
        // This callback is the only place that sets on; any parameter value above 0.5 counts as
        // on.
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) {
            on = value > 0.5f;
            repaint();
        });
        // Runs the callback once right away, so on matches the parameter before the first paint.
        attachment->sendInitialUpdate();
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // Resets the attachment explicitly, so its callback, which captures this, stops before the
    // other members are destroyed.
    Toggle::~Toggle()
    {
        attachment.reset();
    }

    void Toggle::setTextColour (juce::Colour newColour)
    {
        textColour = newColour;
        repaint();
    }

    // clang-format off
    void Toggle::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
    void Toggle::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }
    void Toggle::mouseDown (const juce::MouseEvent&) { pressed = true; repaint(); }
    // clang-format on

    void Toggle::mouseUp (const juce::MouseEvent& e)
    {
        pressed = false;
        // Asks for the opposite of the current state; on itself is not changed here and waits for
        // the attachment's callback.
        if (releasedInside (*this, e))
            attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
        repaint();
    }

    void Toggle::paint (juce::Graphics& g)
    {
        drawPill (g, getLocalBounds().toFloat(), on ? onText : offText, on, litColour,
                  withAlphaTimes (textColour, isEnabled() ? 1.0f : 0.4f), hovered, pressed);
    }

    //==============================================================================
    ChoiceRow::ChoiceRow (Look& lookToUse, juce::RangedAudioParameter* parameterToUse, juce::StringArray itemsToUse,
                          juce::Colour litColourToUse)
        : Widget (lookToUse),
          parameter (parameterToUse),
          items (std::move (itemsToUse)),
          litColour (litColourToUse)
    {
        jassert (parameter != nullptr);
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) {
            // The value is rounded to the nearest whole number to give the index; for example, 2.0
            // selects item 2.
            selectedIndex = juce::roundToInt (value);
            repaint();
        });
        attachment->sendInitialUpdate();
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    ChoiceRow::~ChoiceRow()
    {
        attachment.reset();
    }

    // The owner lays out the item rectangles; rectangle i goes with items[i] for both hit-testing
    // and painting.
    void ChoiceRow::setItemBounds (std::vector<juce::Rectangle<int>> newBounds)
    {
        itemBounds = std::move (newBounds);
        repaint();
    }

    // Selects on release alone, with no check of where the press began. The first rectangle that
    // contains the point wins, and a release outside every rectangle leaves the parameter as it
    // was.
    void ChoiceRow::mouseUp (const juce::MouseEvent& e)
    {
        const auto p = e.getEventRelativeTo (this).getPosition();
        for (size_t i = 0; i < itemBounds.size(); ++i)
        {
            if (itemBounds[i].contains (p))
            {
                // The index is passed as a plain value; selectedIndex changes only when the
                // attachment calls back.
                attachment->setValueAsCompleteGesture ((float) i);
                break;
            }
        }
        repaint();
    }

    void ChoiceRow::paint (juce::Graphics& g)
    {
        // Draws only as many pills as both lists cover; with 4 items and 3 rectangles, 3 pills are
        // drawn. These pills never show hover or press.
        const int count = juce::jmin ((int) itemBounds.size(), items.size());
        for (int i = 0; i < count; ++i)
            drawPill (g, itemBounds[(size_t) i].toFloat(), items[i], i == selectedIndex, litColour, unselectedLabel,
                      false, false);
    }
} // namespace Vp
