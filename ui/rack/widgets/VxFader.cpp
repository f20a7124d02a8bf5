/*
 * A vertical fader bound to one parameter. A hidden vertical slider takes the mouse and carries
 * the parameter attachment, and the slider's value is the only source of truth. The timer moves
 * shownValue, the cap position that is drawn, towards the slider's normalised value and counts
 * down holdFrames. Value changes, the drag helper and mouse enter or exit start the timer. It
 * stops on the first tick that finds no drag, no easing left and no hold frames. paint reads
 * slider geometry and shownValue, and it reserves the bottom 26 pixels for the name and readout.
 */
#include "ui/rack/widgets/VxFader.h"

#include "ui/rack/RackPainters.h"

#include <cmath>

namespace
{
constexpr int animationPeriodMs = 16;
}

VxFader::VxFader (juce::RangedAudioParameter& parameterToShow, const juce::String& labelText)
    : parameter (&parameterToShow), label (labelText)
{
    addHiddenSlider (*this, slider, juce::Slider::LinearVertical);

    // Fires for user drags and for host changes that come through the attachment, so both kinds of
    // change animate the cap.
    slider.onValueChange = [this] { startTimer (animationPeriodMs); };

    // The drag helper is handed the dragging flag and the hold counter that timerCallback and
    // paint read.
    trackDrags (*this, slider, dragging, holdFrames, [this] { startTimer (animationPeriodMs); });

    // Created after onValueChange is set, so any value the attachment pushes into the slider also
    // starts the timer.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameterToShow, slider, nullptr);

    // Start at the parameter's position instead of easing up from the bottom.
    shownValue = normalisedSliderValue();
}

VxFader::~VxFader()
{
    stopTimer();
    // Detaches the parameter while the slider it points at still exists.
    attachment.reset();
    slider.setLookAndFeel (nullptr);
}

float VxFader::normalisedSliderValue() const
{
    // Maps the slider's value through the parameter's range to 0..1. For example, on a linear
    // -60..0 range a value of -15 gives 0.75.
    return parameter->getNormalisableRange().convertTo0to1 ((float) slider.getValue());
}

void VxFader::resized()
{
    // The slider covers everything above the 26-pixel text band. jmax keeps its height at zero
    // when the component is shorter than the band.
    slider.setBounds (0, 0, getWidth(), juce::jmax (getHeight() - 26, 0));
}

void VxFader::mouseEnter (const juce::MouseEvent&)
{
    // Hover changes the cap shading in paint, so a tick is needed to repaint it.
    startTimer (animationPeriodMs);
}

void VxFader::mouseExit (const juce::MouseEvent&)
{
    startTimer (animationPeriodMs);
}

void VxFader::timerCallback()
{
    // While dragging, the timer keeps running even if the value holds still.
    bool moving = dragging;

    const float t = normalisedSliderValue();
    const float d = t - shownValue;

    if (std::abs (d) > 0.0005f)
    {
        // Closes 45 % of the gap each tick. A full 0-to-1 jump leaves 0.55^n, which falls under
        // the 0.0005 threshold after 13 ticks, about 0.2 s.
        shownValue += d * 0.45f;
        moving = true;
    }
    else
    {
        // Snapping to the exact value keeps a tiny remainder from holding the timer open.
        shownValue = t;
    }

    if (holdFrames > 0)
    {
        --holdFrames;
        moving = true;
    }

    // Repaints on every tick, including the last one, so the snapped position and the final hover
    // state are drawn.
    repaint();

    if (! moving)
        stopTimer();
}

void VxFader::paint (juce::Graphics& g)
{
    const auto sb = slider.getBounds().toFloat();
    const float sx = sb.getX(), sy = sb.getY(), sw = sb.getWidth(), sh = sb.getHeight();

    // Below 30 pixels of travel nothing at all is drawn, not even the name.
    if (sh < 30.0f)
        return;

    const float e = rackEnableFactor (*this);
    const bool hot = dragging || slider.isMouseOver (false);
    const auto skin = rackSkinFor (*this);
    const bool light = isLightSurface (skin);
    const auto S = hasLabelColour ? labelColour : rackSkinLabelColour (skin);

    const bool linear = slider.isHorizontal() || slider.isVertical();
    const float capW = juce::jlimit (18.0f, 34.0f, sw * 0.66f);
    const float cx = sx + sw / 2.0f;
    const float top = sy + (linear ? slider.getPositionOfValue (slider.getMaximum()) : 0.0f);
    const float bottom = sy + (linear ? slider.getPositionOfValue (slider.getMinimum()) : 0.0f);
    // With a cap of 40 at the top and 200 at the bottom, travel is 160, and v = 0.25 puts capY at
    // 160.
    const float travel = juce::jmax (bottom - top, 1.0f);
    const float v = juce::jlimit (0.0f, 1.0f, shownValue);
    const float capY = bottom - v * travel;
    const float capLeft = cx - capW / 2.0f;

    // Scale
    for (int i = 0; i <= 8; ++i)
    {
        // Nine ticks sit at eighths of the travel, and the even ones are longer and brighter. On
        // the left, k - m leaves a 2-pixel gap before the cap for both kinds.
        const bool major = (i % 2) == 0;
        const float y = bottom - (float) i * 0.125f * travel;
        const float k = major ? 8.0f : 5.0f;
        const float m = major ? 6.0f : 3.0f;
        g.setColour (S.withAlpha ((major ? 0.9f : 0.5f) * e));
        g.fillRect (capLeft - k, y - 0.5f, m, 1.0f);
        g.fillRect (cx + capW / 2.0f + 2.0f, y - 0.5f, m, 1.0f);
    }

    // Slot
    const juce::Rectangle<float> slot (cx - 2.5f, top - 4.0f, 5.0f, travel + 8.0f);
    g.setColour (juce::Colour (0xff050505).withMultipliedAlpha (e));
    g.fillRoundedRectangle (slot, 2.5f);
    drawInnerShadow (g, slot, 2.5f, 0.8f, 3, 1);

    // The highlight beside the slot is much stronger on light skins (0x8c against 0x14).
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (light ? 0x8c : 0x14)).withMultipliedAlpha (e));
    g.drawLine (cx + 3.0f, top - 2.0f, cx + 3.0f, top + travel + 2.0f, 0.8f);

    // Cap
    const float capTop = capY - 11.0f;
    // The cap is 22 pixels tall and centred on capY.
    const juce::Rectangle<float> cap (capLeft, capTop, capW, 22.0f);
    drawSoftShadow (g, cap, 3.0f, 0.55f * e, 4.0f, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (hot ? 0xff4a4a4e : 0xff3a3a3d).withMultipliedAlpha (e),
                                             capLeft, capTop,
                                             juce::Colour (0xff0d0d0e).withMultipliedAlpha (e),
                                             capLeft, capTop + 22.0f, false));
    g.fillRoundedRectangle (cap, 3.0f);

    // k takes the values 1 and 3, giving two grooves 5.5 and 16.5 pixels below the cap top, each a
    // light line over a dark one.
    for (int k = 1; k <= 3; k += 2)
    {
        const float y = capTop + 5.5f * (float) k;
        g.setColour (juce::Colours::white.withAlpha (0.1f * e));
        g.fillRect (capLeft + 2.0f, y, capW - 4.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f * e));
        g.fillRect (capLeft + 2.0f, y + 1.0f, capW - 4.0f, 1.0f);
    }

    g.setColour (indexColour.withMultipliedAlpha (e));
    // The index stripe spans 9.5 to 12.5 pixels, so it is centred on capY.
    g.fillRect (capLeft + 1.5f, capTop + 9.5f, capW - 3.0f, 3.0f);

    g.setColour (juce::Colours::black.withAlpha (0.8f * e));
    g.drawRoundedRectangle (cap, 3.0f, 1.0f);

    // Name and readout
    const float w = (float) getWidth();
    // The bottom band is at most 26 pixels. The name takes up to 14 of them and the readout takes
    // the rest.
    const float b = juce::jmin ((float) getHeight(), 26.0f);
    const float labelTop = (float) getHeight() - b;
    const float labelH = juce::jmin (b, 14.0f);
    drawEmbossedText (g, label.toUpperCase(), { 0.0f, labelTop, w, labelH }, S.withMultipliedAlpha (e),
                      oswaldFont (11.0f), juce::Justification::centred, light, 0.08f);

    // The readout uses the slider's current value, not the eased cap position.
    const auto valueText = parameterValueText (*parameter, normalisedSliderValue(), {});
    g.setColour (skin.colours[8].withMultipliedAlpha (e));
    g.setFont (spaceMonoFont (8.0f, true));
    g.drawText (utf8Text (valueText), juce::Rectangle<float> (0.0f, labelTop + labelH, w, b - labelH),
                juce::Justification::centred, false);

    // The caption sits 26 pixels above the cap centre, but never above 9 pixels below the slider's
    // top.
    if (dragging || holdFrames > 0)
        drawCaptionPlate (g, valueText, { cx, juce::jmax (capY - 26.0f, sy + 9.0f) }, w + 40.0f);
}
