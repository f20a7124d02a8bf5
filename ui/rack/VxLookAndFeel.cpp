/*
 * Builds the rack look-and-feel. The constructor sets a LookAndFeel_V4 colour scheme and then
 * overrides single colour IDs from a table. The draw and font overrides paint buttons, combo
 * boxes, labels, popup menus, the corner resizer and tooltips with those colours, which they read
 * back through findColour, so a component's own colour settings still win wherever box or label
 * findColour is used. Text drawn by these overrides, apart from a label that is being edited,
 * passes through utf8Text first, as do popup item texts and section headers handed on to the base
 * class. Tooltip sizing and painting both go through makeTooltipLayout, so the measured box
 * matches the painted text.
 */
#include "ui/rack/VxLookAndFeel.h"

#include "ui/rack/RackPainters.h"

namespace
{
    // drawButtonBackground uses this as a button's on colour when the button carries no onColour
    // property; it is also the scheme's highlighted fill.
    const juce::Colour accent (0xfff56b0f);
} // namespace

VxLookAndFeel::VxLookAndFeel()
{
    // The scheme comes first because setColourScheme makes LookAndFeel_V4 write scheme colours to
    // many component colour IDs; the table below then overrides those, and swapping the order
    // would let the scheme overwrite the table.
    setColourScheme ({ juce::Colour (0xff191613),    // windowBackground
                       juce::Colour (0xff14110f),    // widgetBackground
                       juce::Colour (0xff211d1a),    // menuBackground
                       juce::Colour (0xff3e3a36),    // outline
                       juce::Colour (0xffe9e8e6),    // defaultText
                       juce::Colour (0xff3e3a36),    // defaultFill
                       juce::Colour (0xffffffff),    // highlightedText
                       accent,                       // highlightedFill
                       juce::Colour (0xffe9e8e6) }); // menuText

    // Pairs of a colour ID and a packed 0xAARRGGBB value, each applied with setColour in the loop
    // below.
    const std::pair<int, juce::uint32> table[] = {
        { juce::Slider::rotarySliderFillColourId, 0xfff56b0f },
        { juce::Slider::rotarySliderOutlineColourId, 0xff706b63 },
        { juce::Slider::thumbColourId, 0xffcbcbce },
        { juce::Slider::trackColourId, 0xfff56b0f },
        { juce::Slider::backgroundColourId, 0xff100e0c },
        { juce::Slider::textBoxTextColourId, 0xffe9e8e6 },
        { juce::Slider::textBoxBackgroundColourId, 0xff14110f },
        { juce::Slider::textBoxOutlineColourId, 0xff3e3a36 },
        { juce::TextButton::buttonColourId, 0xff3a3a40 },
        { juce::TextButton::buttonOnColourId, 0xfff56b0f },
        { juce::TextButton::textColourOffId, 0xffe9e8e6 },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::ToggleButton::textColourId, 0xffb9b9bd },
        { juce::ToggleButton::tickColourId, 0xfff56b0f },
        { juce::Label::textColourId, 0xffe9e8e6 },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::Label::outlineColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xff14110f },
        { juce::ComboBox::textColourId, 0xffe9e8e6 },
        { juce::ComboBox::outlineColourId, 0xff3e3a36 },
        { juce::ComboBox::arrowColourId, 0xfff56b0f },
        { juce::ComboBox::focusedOutlineColourId, 0xfff56b0f },
        { juce::PopupMenu::backgroundColourId, 0xff211d1a },
        { juce::PopupMenu::textColourId, 0xffe9e8e6 },
        { juce::PopupMenu::headerTextColourId, 0xffb9b9bd },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xfff56b0f },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TooltipWindow::backgroundColourId, 0xff2a2622 },
        { juce::TooltipWindow::textColourId, 0xffe9e8e6 },
        { juce::TooltipWindow::outlineColourId, 0x59f56b0f },
        { juce::TextEditor::backgroundColourId, 0xff14110f },
        { juce::TextEditor::textColourId, 0xffe9e8e6 },
        { juce::TextEditor::highlightColourId, 0x59f56b0f },
        { juce::TextEditor::outlineColourId, 0xff3e3a36 },
        { juce::TextEditor::focusedOutlineColourId, 0xfff56b0f },
        { juce::CaretComponent::caretColourId, 0xfff56b0f },
        { juce::AlertWindow::backgroundColourId, 0xff2a2622 },
        { juce::AlertWindow::textColourId, 0xffe9e8e6 },
        { juce::AlertWindow::outlineColourId, 0xff3e3a36 },
        { juce::ResizableWindow::backgroundColourId, 0xff191613 },
        { juce::ScrollBar::thumbColourId, 0xff706b63 },
        { juce::BubbleComponent::backgroundColourId, 0xff191613 },
        { juce::BubbleComponent::outlineColourId, 0xff3e3a36 },
    };

    // setColour registers each value on this look-and-feel, so components using it find these
    // colours unless they set their own.
    for (const auto& [id, argb] : table)
        setColour (id, juce::Colour (argb));
}

//==============================================================================
void VxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    // The body is inset one pixel on each side to leave room for the outline, the soft shadow and
    // the on-state ring; jmax keeps the size from going negative on buttons under 2 px.
    const float w = juce::jmax (0.0f, (float) button.getWidth() - 2.0f);
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 2.0f);
    const bool on = button.getToggleState();
    // A disabled button keeps its shape, but every colour below has its alpha scaled by k = 0.45.
    const float k = button.isEnabled() ? 1.0f : 0.45f;
    // Corner radius is 30% of the body height, capped at 5: a 12 px button has h = 10 and corner
    // 3, and any body 17 px or taller gets 5.
    const float corner = juce::jmin (h * 0.3f, 5.0f);

    auto base = accent;
    // A button can carry its own on colour as text in its onColour property; the text is read as
    // hex ARGB, alpha first, so ff2080ff gives an opaque colour.
    if (const auto* onColour = button.getProperties().getVarPointer ("onColour"))
        base = juce::Colour ((juce::uint32) onColour->toString().getHexValue32());

    float y0 = 1.0f;
    if (down)
        y0 = 2.0f; // the pressed button sits a pixel lower and casts no shadow
    else
        drawSoftShadow (g, { 1.0f, 1.0f, w, h }, corner, 0.3f * k, 2.5f, 1.5f);

    // Off buttons always use the fixed grey pair, whatever base is; only the on state takes its
    // gradient from base, lighter at the top and darker at the bottom.
    auto top = on ? base.brighter (0.12f) : juce::Colour (0xff45454b);
    auto bottom = on ? base.darker (0.18f) : juce::Colour (0xff2c2c31);

    // Pressed wins over hover: a pressed button is darkened by 0.15 and its hover brightening is
    // skipped.
    if (down)
    {
        top = top.darker (0.15f);
        bottom = bottom.darker (0.15f);
    }
    else if (highlighted)
    {
        top = top.brighter (0.08f);
        bottom = bottom.brighter (0.08f);
    }

    const juce::Rectangle<float> body (1.0f, y0, w, h);
    // Vertical gradient from the body's top edge to its bottom edge, with the alpha of both ends
    // scaled by k.
    g.setGradientFill (juce::ColourGradient (top.withMultipliedAlpha (k), 1.0f, y0,
                                             bottom.withMultipliedAlpha (k), 1.0f, y0 + h, false));
    g.fillRoundedRectangle (body, corner);

    // A one-pixel highlight just inside the top edge, kept clear of the rounded corners, stronger
    // when the button is on.
    g.setColour (juce::Colours::white.withAlpha ((on ? 0.3f : 0.12f) * k));
    g.drawLine (corner + 1.0f, y0 + 1.0f, w + 1.0f - corner, y0 + 1.0f, 1.0f);

    // Outline: a dark shade of base for on buttons, half-transparent black for off buttons.
    g.setColour (on ? base.darker (0.5f).withAlpha (0.8f * k) : juce::Colours::black.withAlpha (0.5f * k));
    g.drawRoundedRectangle (body, corner, 1.0f);

    // On buttons get a faint ring 1.5 px outside the body; with a 1.5 px stroke it can reach past
    // the component's edge.
    if (on)
    {
        g.setColour (base.withAlpha (0.28f * k));
        g.drawRoundedRectangle ({ -0.5f, y0 - 1.5f, w + 3.0f, h + 3.0f }, corner + 1.5f, 1.5f);
    }
}

juce::Font VxLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Bold mono at 42% of the button height, clamped to 9..11: a 20 px button gives 8.4, raised to
    // 9; a 30 px button gives 12.6, lowered to 11.
    return spaceMonoFont (juce::jlimit (9.0f, 11.0f, (float) buttonHeight * 0.42f), true);
}

// The hover and down flags are ignored; only the toggle and enabled states change the text.
void VxLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const float k = button.isEnabled() ? 1.0f : 0.5f;
    const auto colour = button.getToggleState() ? juce::Colours::white : juce::Colour (0xffe4e4e8);

    g.setColour (colour.withMultipliedAlpha (k));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Text sits in the button less 4 px at left and right and 1 px at top and bottom, on one line,
    // squeezed down to 80% width before drawFittedText shortens it.
    g.drawFittedText (utf8Text (button.getButtonText()), 4, 1, juce::jmax (0, button.getWidth() - 8),
                      juce::jmax (0, button.getHeight() - 2), juce::Justification::centred, 1, 0.8f);
}

//==============================================================================
juce::Font VxLookAndFeel::getAlertWindowTitleFont() { return righteousFont (19.0f); }

// Message text uses the framework's default face, not one of the embedded typefaces.
juce::Font VxLookAndFeel::getAlertWindowMessageFont() { return juce::Font (14.0f, juce::Font::plain); }

//==============================================================================
void VxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The fill comes from this look-and-feel's table; a faint white top line and a translucent
    // one-pixel frame are drawn over it.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (0, 0, width, 1);

    g.setColour (juce::Colour (0x59f56b0f));
    g.drawRect (0, 0, width, height, 1);
}

void VxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Only the item and shortcut texts are repaired; layout, colours, ticks and icons are left to
    // LookAndFeel_V4.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                       utf8Text (text), utf8Text (shortcutKeyText), icon, textColour);
}

void VxLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName)
{
    LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, utf8Text (sectionName));
}

juce::Font VxLookAndFeel::getPopupMenuFont() { return juce::Font (13.0f, juce::Font::plain); }

//==============================================================================
void VxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                  juce::ComboBox& box)
{
    const float w = juce::jmax (0.0f, (float) width - 2.0f);
    const float h = juce::jmax (0.0f, (float) height - 2.0f);
    const juce::Rectangle<float> body (1.0f, 1.0f, w, h);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (body, 5.0f);

    drawInnerShadow (g, body, 5.0f, 0.5f, 4, 1);

    // hasKeyboardFocus (true) also counts children, so the focused outline shows while the box's
    // editable label has focus.
    g.setColour (box.findColour (box.hasKeyboardFocus (true) ? juce::ComboBox::focusedOutlineColourId
                                                             : juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (body, 5.0f, 1.0f);

    // The arrow centre lies 12 px left of the body's right edge and halfway down the body: an 80 x
    // 24 box gives w = 78, h = 22, cx = 67 and cy = 12.
    const float cx = w + 1.0f - 12.0f;
    const float cy = 1.0f + h / 2.0f;
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall around that centre.
    arrow.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);

    // withAlpha replaces the arrow colour's alpha rather than scaling it: disabled boxes draw it
    // at 0.4, enabled ones fully opaque.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 1.0f : 0.4f));
    g.fillPath (arrow);
}

juce::Font VxLookAndFeel::getComboBoxFont (juce::ComboBox&) { return spaceMonoFont (11.0f, true); }

//==============================================================================
void VxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even while editing; the table makes it transparent unless the label
    // sets its own colour.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the editor is open the base class draws, so this path does not send the text through
    // utf8Text.
    if (label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const float k = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (k));
    g.setFont (font);

    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines as whole font heights fit in the area, at least one: a 30 px area with a 13 px
    // font allows 2.
    const int maxLines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

    g.drawFittedText (utf8Text (label.getText()), area, label.getJustificationType(), maxLines,
                      label.getMinimumHorizontalScale());
}

// The label's own font, ignoring the V4 default, so drawLabel counts its lines from the same font
// it draws with.
juce::Font VxLookAndFeel::getLabelFont (juce::Label& label) { return label.getFont(); }

//==============================================================================
void VxLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Nothing is drawn at rest, so the resizer shows only under the mouse or during a drag.
    if (! isMouseOver && ! isMouseDragging)
        return;

    // Dots are 1.8 px and 4 px apart, the outermost placed 4 px in from the right and bottom
    // edges; row i holds 3 - i dots, six in all.
    g.setColour (juce::Colour (0x66ffffff));

    // Three, two and one dots: a small triangle pointing into the corner.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= 2 - i; ++j)
            g.fillEllipse ((float) (w - 4 - 4 * i), (float) (h - 4 - 4 * j), 1.8f, 1.8f);
}

//==============================================================================
juce::TextLayout VxLookAndFeel::makeTooltipLayout (const juce::String& text, juce::Colour colour)
{
    // Centred bold 13 px text broken into lines of balanced length no wider than 400 px.
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (utf8Text (text), juce::Font (13.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (attributed, 400.0f);
    return layout;
}

juce::Rectangle<int> VxLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    // The colour does not change the size, so black serves for measuring.
    const auto layout = makeTooltipLayout (tipText, juce::Colours::black);
    // Pads 7 px on each side horizontally and 5 px vertically; the casts truncate toward zero.
    const int w = (int) (layout.getWidth() + 14.0f);
    const int h = (int) (layout.getHeight() + 10.0f);

    // Example: in a 1000 x 800 area at the origin, a mouse at (700, 300) is right of centre and
    // above it, so a 200 x 40 tip goes to x = 700 - 200 - 12 = 488, y = 306.
    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;

    // Keep the tip on the side of the mouse that has more room.
    const int x = screenPos.x > centreX ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > centreY ? screenPos.y - h - 6 : screenPos.y + 6;

    // constrainedWithin shrinks the box only if it is larger than the area and otherwise moves it
    // back inside, so a tip near an edge may end up under the mouse.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void VxLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    // Fill and a 1 px outline share 6 px corners; the outline is inset half a pixel so its stroke
    // falls on whole pixels inside the window.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f),
                            6.0f, 1.0f);

    // The layout is rebuilt with the real text colour and drawn over the whole window; its centred
    // justification places it in the middle of the padding getTooltipBounds added.
    makeTooltipLayout (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, { 0.0f, 0.0f, (float) width, (float) height });
}
