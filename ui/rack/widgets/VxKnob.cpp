/*
 * A rotary knob bound to one parameter, drawn on the skin of the surrounding rack panel. The
 * hidden slider's onValueChange sets targetValue. shownValue stays at -1 until a first value
 * arrives and then takes that value directly, so the pointer does not sweep up from zero. Each
 * timer tick eases shownValue towards the target and the hover glow towards 0 or 1, and counts
 * down holdFrames. The timer stops once all three have settled and no drag is on. Layout comes
 * from size and showScale: the name sits in the top 15 pixels and the cap centre sits
 * scaleExtent() + 16 pixels down. resized, getIdealBounds and paint all derive from this.
 */
#include "ui/rack/widgets/VxKnob.h"

#include "ui/rack/RackPainters.h"

#include <cmath>

namespace
{
constexpr int animationPeriodMs = 16;
constexpr float scaleStartAngle = 3.926991f; // 5 pi / 4, lower left
constexpr float scaleSweep = 4.712389f;      // 3 pi / 2, through the top to the lower right
} // namespace

VxKnob::VxKnob (juce::RangedAudioParameter& parameterToShow, const juce::String& labelText, int capSize,
                int capStyle)
    : parameter (&parameterToShow), label (labelText), style (capStyle), size (capSize)
{
    addHiddenSlider (*this, slider, juce::Slider::RotaryHorizontalVerticalDrag);
    // It takes 220 pixels of drag to cover the whole range.
    slider.setMouseDragSensitivity (220);

    slider.onValueChange = [this] {
        // Only the target changes here; paint follows it through shownValue on later ticks.
        targetValue = normalisedSliderValue();

        // The very first value appears at once instead of sweeping up from zero.
        if (shownValue < 0.0f)
            shownValue = targetValue;

        startTimer (animationPeriodMs);
    };

    trackDrags (*this, slider, dragging, holdFrames, [this] { startTimer (animationPeriodMs); });

    // The slider's onValueChange is already set, so values the attachment pushes also move the
    // target.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameterToShow, slider, nullptr);

    // A parameter whose value equals the slider's initial value sends no change notification, so
    // the knob takes its starting position from the slider itself.
    targetValue = normalisedSliderValue();

    // Still -1 here if no change notification arrived, as the comment above explains.
    if (shownValue < 0.0f)
        shownValue = targetValue;
}

VxKnob::~VxKnob()
{
    stopTimer();
    attachment.reset();
    slider.setLookAndFeel (nullptr);
}

float VxKnob::normalisedSliderValue() const
{
    return parameter->getNormalisableRange().convertTo0to1 ((float) slider.getValue());
}

bool VxKnob::sliderIsUnderMouse() const
{
    return slider.isMouseOver (false);
}

float VxKnob::labelFontHeight() const
{
    // The size is scaled by 0.13 and then clamped. A 48-pixel cap gives 6.24, raised to 7.5, and
    // an 80-pixel cap gives 10.4.
    return juce::jlimit (7.5f, 10.5f, (float) size * 0.13f);
}

float VxKnob::scaleExtent() const
{
    // For a 48-pixel cap with the scale: 24 × 1.24 + 7.5 × 1.75 = 42.885. Without the scale it is
    // 31.76.
    return (float) size * 0.5f * 1.24f + (showScale ? labelFontHeight() * 1.75f : 2.0f);
}

juce::Point<float> VxKnob::knobCentre() const
{
    // The top 15 pixels hold the name; the scale area begins one pixel below.
    return { (float) getWidth() * 0.5f, scaleExtent() + 16.0f };
}

juce::String VxKnob::getValueText() const
{
    // Both branches format targetValue, the parameter's value, not the eased pointer.
    if (valueToText)
        return valueToText (targetValue);

    return parameterValueText (*parameter, targetValue, suffix);
}

void VxKnob::startAnimation (bool holdValue)
{
    // 45 ticks of 16 ms is about 0.72 s of caption.
    if (holdValue)
        holdFrames = 45;

    startTimer (animationPeriodMs);
}

juce::StringArray VxKnob::buildScaleLabels() const
{
    if (! autoScaleLabels)
        return scaleLabels;

    // Knobs of 41 pixels or less get three labels whatever positions says. A positions value of 0
    // or less yields no labels.
    const int n = size > 41 ? positions : 3;
    juce::StringArray labels;

    if (n < 1)
        return labels;

    for (int i = 0; i < n; ++i)
    {
        // A single position has no spread to divide; it shows the start of the range.
        const float u = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
        const auto text = valueToText ? valueToText (u) : parameter->getText (u, 0);
        labels.add (scaleLabelFromText (text));
    }

    return labels;
}

juce::Rectangle<int> VxKnob::getIdealBounds() const
{
    const float r = (float) size * 0.5f;
    const float h = labelFontHeight();
    // reach is the horizontal half-extent: the cap ring at 1.24 r plus 2.6 label heights for the
    // side labels.
    const float reach = 1.24f * r + (showScale ? 2.6f * h : 0.0f);
    const auto width = (int) std::ceil (2.0f * reach) + 4;
    // For a 48-pixel cap with the scale: reach 49.26 gives a width of 103, and 42.885 + 16 +
    // max(26.88, 39.47) rounds up to 99, giving a height of 103.
    const auto height = (int) std::ceil (scaleExtent() + 16.0f + juce::jmax (1.12f * r, 0.71f * reach + 0.6f * h)) + 4;
    return { juce::jmax (width, (int) std::ceil (1.12f * (float) size)), height };
}

void VxKnob::resized()
{
    const float d = (float) size * 1.12f;
    // The slider is a square 1.12 × size wide, centred where knobCentre() puts the cap, so clicks
    // land on the drawn knob.
    slider.setBounds (roundHalfEven (getWidth() * 0.5 - d / 2.0f),
                      roundHalfEven (scaleExtent() + 16.0f - d / 2.0f),
                      roundHalfEven (d),
                      roundHalfEven (d));
}

void VxKnob::mouseEnter (const juce::MouseEvent&)
{
    startTimer (animationPeriodMs);
}

void VxKnob::mouseExit (const juce::MouseEvent&)
{
    startTimer (animationPeriodMs);
}

void VxKnob::timerCallback()
{
    // Starts false. A drag keeps the timer alive through the check near the end.
    bool moving = false;

    const float d = targetValue - shownValue;

    if (std::abs (d) > 0.0005f)
    {
        shownValue += d * 0.45f;
        moving = true;
    }
    else
    {
        shownValue = targetValue;
    }

    const float h = (dragging || sliderIsUnderMouse()) ? 1.0f : 0.0f;

    if (std::abs (hover - h) > 0.01f)
    {
        // Fades a quarter of the gap per tick. A full fade leaves 0.75^n, which drops under 0.01
        // after 17 ticks, about 0.27 s.
        hover += (h - hover) * 0.25f;
        moving = true;
    }
    else
    {
        hover = h;
    }

    if (holdFrames > 0)
    {
        --holdFrames;
        moving = true;
    }

    if (dragging)
        moving = true;

    repaint();

    if (! moving)
        stopTimer();
}

void VxKnob::paint (juce::Graphics& g)
{
    const auto skin = rackSkinFor (*this);
    const bool light = isLightSurface (skin);
    const float e = rackEnableFactor (*this);
    const auto c = knobCentre();
    const float r = (float) size * 0.5f;

    const auto Lfull = hasLabelColour ? labelColour : rackSkinLabelColour (skin);
    const auto L = Lfull.withMultipliedAlpha (e);

    // A negative value means nothing has been set yet. It falls back to the target, and to 0 if
    // both are unset.
    float v = shownValue >= 0.0f ? shownValue : (targetValue >= 0.0f ? targetValue : 0.0f);
    v = juce::jmin (v, 1.0f);
    // v = 0.5 gives 3.927 + 2.356 = 2π, halfway along the sweep.
    const float angle = scaleStartAngle + v * scaleSweep;

    drawEmbossedText (g, label.toUpperCase(), { 0.0f, 0.0f, (float) getWidth(), 15.0f }, L, oswaldFont (11.0f),
                      juce::Justification::centred, light, 0.12f);

    if (showScale)
    {
        const auto labels = buildScaleLabels();
        // Small auto-labelled knobs draw five tick positions but only the three labels from
        // buildScaleLabels.
        const int n = (autoScaleLabels && size < 42) ? 5 : positions;

        // The scale painter sets its ticks' alpha itself, so a disabled knob dims the whole scale
        // through a layer instead of through the colour.
        if (e < 1.0f)
        {
            g.beginTransparencyLayer (e);
            // 8.639380 is the start angle plus the sweep, that is, the scale's end angle.
            drawKnobScale (g, c, r, scaleStartAngle, 8.639380f, n, labels.strings, Lfull, light, labelFontHeight());
            g.endTransparencyLayer();
        }
        else
        {
            drawKnobScale (g, c, r, scaleStartAngle, 8.639380f, n, labels.strings, L, light, labelFontHeight());
        }
    }

    KnobBodyStyle bodyStyle = KnobBodyStyle::skirted;
    juce::Colour first = juce::Colours::transparentBlack;
    juce::Colour second = juce::Colours::transparentBlack;

    // Styles 1 and 3 are ivory, 2 is dark and 5 is silver, the last two taking colour. Every other
    // value is skirted, using the skin's colour 8.
    switch (style)
    {
        case 1:
        case 3:
            bodyStyle = KnobBodyStyle::ivory;
            break;
        case 2:
            bodyStyle = KnobBodyStyle::dark;
            first = colour;
            break;
        case 5:
            bodyStyle = KnobBodyStyle::silver;
            first = colour;
            break;
        default: // 0, 4 and anything out of range
            bodyStyle = KnobBodyStyle::skirted;
            second = skin.colours[8];
            break;
    }

    drawKnobBody (g, c, r, angle, bodyStyle, first, second, e);

    if (hover > 0.01f)
    {
        g.setColour ((light ? juce::Colours::black : juce::Colours::white).withAlpha (hover * 0.07f));
        // The ring's diameter is 2.3 r against the cap's 2 r, and its alpha reaches at most 0.07.
        g.drawEllipse (juce::Rectangle<float> (2.3f * r, 2.3f * r).withCentre (c), 1.5f);
    }

    // The caption also shows on hover once the glow is mostly in, and sits 6 pixels above the
    // cap's top edge.
    if (dragging || holdFrames > 0 || (hover > 0.6f && sliderIsUnderMouse()))
        drawCaptionPlate (g, getValueText(), { c.x, c.y - r - 6.0f }, (float) getWidth() + 30.0f);
}
