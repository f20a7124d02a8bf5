/*
 * Implements three pill-shaped controls drawn by drawPillButton: a choice row and a toggle that
 * mirror a host parameter through a ParameterAttachment, and a push button that calls onClick.
 * Each keeps hover and pressed flags from its mouse callbacks and repaints when they change. A
 * click counts only when the release lands where the press began. For the two parameter widgets,
 * the selected or lit state is written only by the attachment callback, so a click sends a gesture
 * and the display follows once the parameter reports the new value. VxChoiceRow lays out its items
 * in resized(), and itemAt reads those bounds, so hit tests work only after a layout.
 */
#include "ui/rack/widgets/RackSwitches.h"

#include "ui/rack/RackPainters.h"

namespace
{
// Any parameter that is not an AudioParameterChoice yields an empty list, which leaves the row
// with no items unless texts are passed in.
juce::StringArray choicesOf (juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        return choice->choices;

    return {};
}

// Tests against the component's own size because mouse positions arrive in local coordinates; the
// right and bottom edges count as outside.
bool isInside (const juce::Component& c, juce::Point<int> p)
{
    return p.x >= 0 && p.x < c.getWidth() && p.y >= 0 && p.y < c.getHeight();
}

// The component shrunk by one pixel on every side, with sizes floored at zero.
juce::Rectangle<float> pillArea (const juce::Component& c)
{
    return { 1.0f, 1.0f, (float) juce::jmax (c.getWidth() - 2, 0), (float) juce::jmax (c.getHeight() - 2, 0) };
}
} // namespace

//==============================================================================
VxChoiceRow::VxChoiceRow (juce::RangedAudioParameter& parameter, const juce::StringArray& itemTexts)
    : items (itemTexts.isEmpty() ? choicesOf (parameter) : itemTexts),
      attachment (parameter,
                  [this] (float x) {
                      // The attachment reports the parameter's real (not normalised) value, so for
                      // a choice parameter x is an index; rounding absorbs values slightly off a
                      // whole number, e.g. 1.9999 gives 2.
                      const int i = roundHalfEven (x);

                      if (i != selectedIndex)
                      {
                          selectedIndex = i;
                          repaint();
                      }
                  })
{
    // Runs the callback once with the current value so the selection shows before any change
    // arrives.
    attachment.sendInitialUpdate();
}

void VxChoiceRow::resized()
{
    // Rebuilt on every layout; with no items no bounds remain, so itemAt returns -1 and paint
    // draws nothing.
    itemBounds.clearQuick();
    const int n = items.size();

    if (n == 0)
        return;

    // Each item gets an equal share of the width left after the gaps, capped at maxItemWidth and
    // at least 10. Example: width 300, 3 items, gap 6 gives (300 - 12) / 3 = 96.
    const int gaps = (n - 1) * gap;
    int w = (getWidth() - gaps) / n;
    w = juce::jmin (w, maxItemWidth);
    w = juce::jmax (w, 10);

    // Centres the strip. Continuing the example, x0 = 150 - 288 / 2 = 6. With the 10 px floor, a
    // narrow row can get a negative x0 and items reaching past both edges.
    const int x0 = getWidth() / 2 - (w * n + gaps) / 2;

    for (int i = 0; i < n; ++i)
        itemBounds.add ({ x0 + i * (w + gap), 0, w, getHeight() });
}

int VxChoiceRow::itemAt (int x, int y) const
{
    // Each gap is split between its two neighbours; the middle column of an odd gap is nobody's.
    const int half = gap / 2;

    for (int i = 0; i < itemBounds.size(); ++i)
    {
        const auto& r = itemBounds.getReference (i);
        // With gap 6 the half is 3, so an item spanning x 6..101 answers for 3..104 and the next
        // item's area starts at 105; the first item whose area matches wins.
        const juce::Rectangle<int> area (r.getX() - half, r.getY(), juce::jmax (r.getWidth() + 2 * half, 0),
                                         juce::jmax (r.getHeight(), 0));

        if (area.contains (x, y))
            return i;
    }

    return -1;
}

void VxChoiceRow::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the hovered item changes, not on every move.
    const int i = itemAt (e.x, e.y);

    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void VxChoiceRow::mouseExit (const juce::MouseEvent&)
{
    // Clearing pressedIndex means a release that comes after the pointer has left cannot match a
    // press.
    hoverIndex = -1;
    pressedIndex = -1;
    repaint();
}

void VxChoiceRow::mouseDown (const juce::MouseEvent& e)
{
    // Records the item under the press (-1 in a gap or outside) for mouseUp to compare against.
    pressedIndex = itemAt (e.x, e.y);
    repaint();
}

void VxChoiceRow::mouseUp (const juce::MouseEvent& e)
{
    const int i = itemAt (e.x, e.y);

    // Selecting needs press and release on the same item and an enabled row; the index is sent as
    // the parameter's real value.
    if (i >= 0 && i == pressedIndex && isEnabled())
        attachment.setValueAsCompleteGesture ((float) i);

    pressedIndex = -1;
    repaint();
}

juce::String VxChoiceRow::getTooltip()
{
    // Prefers the hover index; when there is none, e.g. before any mouseMove, it hit-tests the
    // current pointer position.
    int i = hoverIndex;

    if (i < 0)
    {
        const auto mouse = getMouseXYRelative();
        i = itemAt (mouse.x, mouse.y);
    }

    // No item under the pointer, or an index past the end of itemTooltips, falls back to the row's
    // own tooltip.
    if (i >= 0 && i < itemTooltips.size())
        return itemTooltips[i];

    return SettableTooltipClient::getTooltip();
}

void VxChoiceRow::paint (juce::Graphics& g)
{
    // Dims everything this paint draws when the row or a parent is disabled.
    const ScopedDisabledDrawing disabled (g, *this);

    for (int i = 0; i < itemBounds.size(); ++i)
    {
        const auto r = itemBounds.getReference (i).toFloat();
        // Each pill is inset half a pixel on every side; alertIndex overrides the colour, and an
        // item with no text draws an empty pill.
        drawPillButton (g,
                        { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                          juce::jmax (r.getHeight() - 1.0f, 0.0f) },
                        i == alertIndex ? juce::Colour (0xffe53935) : colour,
                        i == selectedIndex, i == hoverIndex, i == pressedIndex,
                        i < items.size() ? items[i] : juce::String());
    }
}

//==============================================================================
VxToggle::VxToggle (juce::RangedAudioParameter& parameter, const juce::String& textWhenOn,
                    const juce::String& textWhenOff, juce::Colour litColour)
    : onText (textWhenOn), offText (textWhenOff), colour (litColour),
      attachment (parameter,
                  [this] (float x) {
                      // Any value above 0.5 counts as on.
                      const bool o = x > 0.5f;

                      if (o != on)
                      {
                          on = o;
                          repaint();
                      }
                  })
{
    // Shows the parameter's current state before any change arrives.
    attachment.sendInitialUpdate();
}

void VxToggle::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void VxToggle::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    pressed = false;
    repaint();
}

void VxToggle::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void VxToggle::mouseUp (const juce::MouseEvent& e)
{
    // A click needs the press to have started here and the release to be inside. It sends the
    // opposite of the shown state: 0 when on, 1 when off.
    const bool click = pressed && isInside (*this, e.getPosition());
    pressed = false;

    // The lit state is left to the parameter's callback, so a host that refuses the change keeps
    // the switch honest.
    if (click && isEnabled())
        attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);

    repaint();
}

void VxToggle::paint (juce::Graphics& g)
{
    const ScopedDisabledDrawing disabled (g, *this);
    drawPillButton (g, pillArea (*this), colour, on, hover, pressed, on ? onText : offText);
}

//==============================================================================
VxButton::VxButton (const juce::String& buttonText, juce::Colour buttonColour)
    : text (buttonText), colour (buttonColour)
{
}

// Only repaints on a real change; lit is visual only and reaches no parameter.
void VxButton::setLit (bool shouldBeLit)
{
    if (shouldBeLit != lit)
    {
        lit = shouldBeLit;
        repaint();
    }
}

void VxButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void VxButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    pressed = false;
    repaint();
}

void VxButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void VxButton::mouseUp (const juce::MouseEvent& e)
{
    // The state is reset and a repaint queued before onClick runs, so the handler is the last
    // thing this method does; an empty onClick is skipped.
    const bool inside = pressed && isInside (*this, e.getPosition());
    pressed = false;
    repaint();

    if (inside && isEnabled() && onClick)
        onClick();
}

void VxButton::paint (juce::Graphics& g)
{
    const ScopedDisabledDrawing disabled (g, *this);
    drawPillButton (g, pillArea (*this), colour, lit, hover, pressed, text);
}
