/*
 * Builds the faceplate editor and keeps it in step with the processor. The constructor binds each
 * knob, switch and choice row to a processor parameter and adds them all to one face component;
 * resized then places them in the fixed design coordinates from DesignLayout. The tick override
 * reads the processor's atomic meter values and current program, then sets targets for the LEDs,
 * the VU needle, the lamps and the valve glow. It also turns the tube knobs on or off to match the
 * mode. The theme is kept as the "dark" property of the processor's state tree, so each new editor
 * reopens in the last theme chosen.
 */
#include "ui/BrisvaneEditor.h"

#include "BinaryData.h"
#include "ui/DesignLayout.h"
#include "ui/FaceTexts.h"
#include "ui/rack/RackResources.h"

namespace
{
    // Peaks at or below 1e-5 (-100 dBFS) count as silence, which keeps std::log10 away from zero.
    constexpr float silenceFloor = 0.00001f;
    // The colour of the NIGHT button while the night theme is showing.
    const juce::Colour nightLitColour { 0xff5fb4ffu };

    juce::Rectangle<int> boundsOf (const DesignLayout::Box& box)
    {
        return { box.x, box.y, box.w, box.h };
    }

    juce::Image embeddedImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // The pill keeps these colours in both themes, because applyTheme never restyles it.
    vmupdate::UpdatePill::Style makePillStyle()
    {
        vmupdate::UpdatePill::Style style;
        style.pillColour = juce::Colour (0xfff56b0fu);
        style.pillTextColour = juce::Colour (0xffffffffu);
        style.panelColour = juce::Colour (0xff191613u);
        style.panelTextColour = juce::Colour (0xffe9e8e6u);
        style.panelDimTextColour = juce::Colour (0xff8e8e93u);
        style.accentColour = juce::Colour (0xfff56b0fu);
        style.font = oswaldFont (11.0f);
        style.cornerRadius = 3.0f;
        return style;
    }
} // namespace

//==============================================================================
BrisvaneEditor::BrisvaneEditor (BrisvaneProcessor& processorToEdit)
    : VxEditorBase (processorToEdit, "Brisvane", juce::String::fromUTF8 ("AIR \xc2\xb7 TUBE \xc2\xb7 PHONE-READY MASTERING"),
                    makeEditorRackSkin()),
      processor (processorToEdit),
      face (look),
      nightButton (look),
      bypassToggle (look, &parameterFor (ParamIds::bypass), "BYPASS", "BYPASS", juce::Colour (0xffff6b78u)),
      phoneCheckToggle (look, &parameterFor (ParamIds::phoneCheck), "PHONE CHECK", "PHONE CHECK", juce::Colour (0xff43d8a4u)),
      ceilingToggle (look, &parameterFor (ParamIds::ceilingOn), "-0.3 dB", "OFF", juce::Colour (0xfff6a43au)),
      modeRow (look, &parameterFor (ParamIds::mode), { "AIR", "TUBE + AIR" }, juce::Colour (0xfff6a43au)),
      brightnessKnob (makeKnob (DesignLayout::brightnessKnob)),
      warmthKnob (makeKnob (DesignLayout::warmthKnob)),
      driveKnob (makeKnob (DesignLayout::driveKnob)),
      biasKnob (makeKnob (DesignLayout::biasKnob)),
      toneKnob (makeKnob (DesignLayout::toneKnob)),
      tubeMixKnob (makeKnob (DesignLayout::tubeMixKnob)),
      depthKnob (makeKnob (DesignLayout::depthKnob)),
      translateKnob (makeKnob (DesignLayout::translateKnob)),
      mixKnob (makeKnob (DesignLayout::mixKnob)),
      outputKnob (makeKnob (DesignLayout::outputKnob)),
      inputLedsLeft (look),
      inputLedsRight (look),
      vuMeter (look),
      tubeWindow (look, embeddedImage (BinaryData::tube_jpg, BinaryData::tube_jpgSize)),
      airJewel (look, juce::Colour (0xff4fb3ffu)),
      tubeJewel (look, juce::Colour (0xffff9a2eu))
{
    // The cast yields null if mode is not a choice parameter; tick and updateTubeControls then
    // treat the mode as 0 (AIR).
    modeParameter = dynamic_cast<juce::AudioParameterChoice*> (findParameter (ParamIds::mode));
    jassert (modeParameter != nullptr);

    // Swaps the "@VER@" placeholder for the installed version before the face takes over the
    // texts.
    auto texts = makeFaceTexts();
    for (auto& item : texts)
        item.text = item.text.replace ("@VER@", installedVersion);
    face.texts = std::move (texts);

    rackPanel.addAndMakeVisible (face);

    // Every widget is a child of the face rather than the editor, so all bounds set in resized are
    // in the face's design space.
    for (auto* widget : std::initializer_list<juce::Component*> {
             &tubeWindow, &vuMeter, &inputLedsLeft, &inputLedsRight, &modeRow, &bypassToggle, &phoneCheckToggle,
             &ceilingToggle, &nightButton, &presetBox, &brightnessKnob, &warmthKnob, &driveKnob, &biasKnob, &toneKnob,
             &tubeMixKnob, &depthKnob, &translateKnob, &mixKnob, &outputKnob, &airJewel, &tubeJewel })
        face.addAndMakeVisible (widget);

    bypassToggle.setTooltip ("BYPASS: hear the untouched signal (level-matched A/B).");
    phoneCheckToggle.setTooltip ("Audition only: hear the mix the way a phone speaker plays it. Turn off before bouncing.");
    ceilingToggle.setTooltip ("CEILING: a transparent -0.3 dBFS safety limiter at the very end.");
    modeRow.setTooltip ("AIR: presence and weight only. TUBE + AIR: the valve stage and M/S depth join in.");

    // BYPASS and PHONE CHECK read in their own colour even while off; CEILING keeps the default.
    bypassToggle.setTextColour (juce::Colour (0xffff6b78u));
    phoneCheckToggle.setTextColour (juce::Colour (0xff43d8a4u));

    // Gives each of the row's two choices its own clickable area in design coordinates.
    modeRow.setItemBounds ({ boundsOf (DesignLayout::modeItems[0]), boundsOf (DesignLayout::modeItems[1]) });

    // A range of 48 matches the +48 dB offset in peakToLedLevel. A 0 dBFS peak fills the column,
    // and -24 dBFS fills half of it.
    inputLedsLeft.range = 48.0f;
    inputLedsRight.range = 48.0f;

    if (&presetBox.getLookAndFeel() != &comboLook)
        presetBox.setLookAndFeel (&comboLook);

    presetBox.setTextWhenNothingSelected ("Presets");
    fillPresetMenu();
    // The hook is set after the menu is filled. tick changes the selection without notification,
    // so only a choice made by the user reaches onPresetChosen.
    presetBox.onChange = [this] { onPresetChosen(); };

    nightButton.setText ("NIGHT");
    nightButton.setTooltip ("NIGHT: the graphite faceplate for dark rooms.");
    nightButton.onClick = [this] { onNightClicked(); };

    updatePill = std::make_unique<vmupdate::UpdatePill> (productKey, installedVersion, makePillStyle());
    updatePill->onVisibilityChanged = [this] { onPillVisibilityChanged(); };
    // It is added hidden. The pill shows itself when there is something to report, and its
    // visibility callback places it again.
    face.addChildComponent (*updatePill);

    applyTheme ((bool) processor.apvts.state.getProperty ("dark", false));
    applyDesignSize (DesignLayout::designWidth, DesignLayout::designHeight);

    // This runs last because tick reads modeParameter, the widgets and the preset box, and all of
    // them must exist first.
    showProcessorStateNow();
}

void BrisvaneEditor::showProcessorStateNow()
{
    // An editor may open on a processor that has been running for hours: its first picture shows
    // the preset, the meters, the lamps and the valve as they are, not at rest until the first
    // tick and then rising. The knobs and switches read their parameters themselves.
    airActivitySmoothed = processor.meters.airActivity.load();
    tubeActivitySmoothed = processor.meters.tubeActivity.load();

    // The smoothed activities are seeded above, so this tick computes final targets rather than
    // the first 30% step. showTargetNow must come after it, or the widgets would jump to stale
    // targets.
    tick();

    inputLedsLeft.showTargetNow();
    inputLedsRight.showTargetNow();
    vuMeter.showTargetNow();
    tubeWindow.showTargetNow();
    airJewel.showTargetNow();
    tubeJewel.showTargetNow();
}

BrisvaneEditor::~BrisvaneEditor()
{
    // The box must let go of its look-and-feel before either is destroyed.
    presetBox.setLookAndFeel (nullptr);
}

Vp::Knob BrisvaneEditor::makeKnob (int index)
{
    // The index is one of the DesignLayout knob constants, which picks the parameter, label,
    // radius and cap for that knob.
    const auto& place = DesignLayout::knobs[index];
    return Vp::Knob (look, parameterFor (place.parameterId), place.label, place.radius, place.labelOffset,
                     place.lightCap);
}

juce::RangedAudioParameter* BrisvaneEditor::findParameter (const juce::String& parameterId) const
{
    return processor.apvts.getParameter (parameterId);
}

juce::RangedAudioParameter& BrisvaneEditor::parameterFor (const char* parameterId) const
{
    // Every id the editor binds is part of the processor's fixed layout.
    auto* parameter = findParameter (parameterId);
    jassert (parameter != nullptr);
    return *parameter;
}

//==============================================================================
void BrisvaneEditor::resized()
{
    VxEditorBase::resized();

    face.setBounds (0, 0, rackPanel.getWidth(), rackPanel.getHeight());

    presetBox.setBounds (boundsOf (DesignLayout::presetBox));
    nightButton.setBounds (boundsOf (DesignLayout::nightButton));
    bypassToggle.setBounds (boundsOf (DesignLayout::bypassToggle));
    phoneCheckToggle.setBounds (boundsOf (DesignLayout::phoneCheckToggle));
    ceilingToggle.setBounds (boundsOf (DesignLayout::ceilingToggle));
    modeRow.setBounds (boundsOf (DesignLayout::modeRow));
    inputLedsLeft.setBounds (boundsOf (DesignLayout::inputLedsLeft));
    inputLedsRight.setBounds (boundsOf (DesignLayout::inputLedsRight));
    vuMeter.setBounds (boundsOf (DesignLayout::vuMeter));
    tubeWindow.setBounds (boundsOf (DesignLayout::tubeWindow));
    airJewel.setBounds (boundsOf (DesignLayout::airJewel));
    tubeJewel.setBounds (boundsOf (DesignLayout::tubeJewel));

    // This order must match the DesignLayout knob indices used in the constructor, and
    // DesignLayout::numKnobs must not exceed these ten entries.
    Vp::Knob* knobs[] = { &brightnessKnob, &warmthKnob, &driveKnob, &biasKnob, &toneKnob,
                          &tubeMixKnob, &depthKnob, &translateKnob, &mixKnob, &outputKnob };

    for (int i = 0; i < DesignLayout::numKnobs; ++i)
        knobs[i]->setCentre (DesignLayout::knobs[i].centre.x, DesignLayout::knobs[i].centre.y);

    placeUpdatePill();
}

void BrisvaneEditor::placeUpdatePill()
{
    if (updatePill == nullptr)
        return;

    // The pill grows leftwards from a fixed right edge to fit its version text.
    const int w = juce::jmax (DesignLayout::updatePillMinWidth, updatePill->getPreferredWidth());
    // The right edge stays fixed. A preferred width below the minimum still gets the minimum, and
    // a wider one moves only the left edge. toFront(false) keeps the pill above the other widgets
    // without taking keyboard focus.
    updatePill->setBounds (DesignLayout::updatePillRight - w, DesignLayout::updatePillTop, w,
                           DesignLayout::updatePillHeight);
    updatePill->toFront (false);
}

void BrisvaneEditor::onPillVisibilityChanged()
{
    // Only the pill's width depends on what it shows; the rest of the face stays where it is.
    placeUpdatePill();
}

//==============================================================================
float BrisvaneEditor::peakToLedLevel (float peak) noexcept
{
    // Example: a peak of 0.5 gives -6.02 + 48 = 41.98. A peak of 0.001 (-60 dBFS) gives -12, which
    // is raised to 0.
    if (peak > silenceFloor)
        return juce::jmax (20.0f * std::log10 (peak) + 48.0f, 0.0f);

    return 0.0f;
}

void BrisvaneEditor::tick()
{
    const auto& meters = processor.meters;

    // Scales the level by the column's range and clamps it to 0..1, so peaks above 0 dBFS still
    // show as full.
    const auto ledTarget = [] (float peak, const Vp::Leds& leds) {
        const float t = peakToLedLevel (peak) / leds.range;
        return t < 0.0f ? 0.0f : juce::jmin (t, 1.0f);
    };

    inputLedsLeft.target = ledTarget (meters.inputLeft.load(), inputLedsLeft);
    inputLedsRight.target = ledTarget (meters.inputRight.load(), inputLedsRight);

    // The needle follows the louder channel. A peak of about 0.708 (-3 dBFS) plus 3 dB gives 0 dB.
    const float outputPeak = juce::jmax (meters.outputLeft.load(), meters.outputRight.load());

    // +3 dB puts an output peak of -3 dBFS on the scale's 0 dB mark.
    vuMeter.target = outputPeak > silenceFloor ? Vp::vuNeedleFromDecibels (20.0f * std::log10 (outputPeak) + 3.0f)
                                               : 0.0f;

    const int program = processor.getCurrentProgram();

    // lastProgram starts at -1, so the first tick always sets the box. The id is program + 1
    // because a ComboBox id of 0 means nothing is selected. With no notification, the processor
    // does not count this as a user edit.
    if (program != lastProgram)
    {
        lastProgram = program;
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
    }

    // Index 1 is TUBE + AIR and index 0 is AIR, as the mode row's labels show.
    const int mode = modeParameter != nullptr ? modeParameter->getIndex() : 0;

    // tubeControlsEnabled mirrors the last applied mode, so the knobs are enabled or disabled only
    // when the mode actually changes.
    if ((mode == 1) != tubeControlsEnabled)
        updateTubeControls();

    // One-pole smoothing moves each value 30% of the way per tick. From 0 towards a steady 1 it
    // reads 0.3, 0.51, then 0.657.
    airActivitySmoothed += 0.3f * (meters.airActivity.load() - airActivitySmoothed);
    tubeActivitySmoothed += 0.3f * (meters.tubeActivity.load() - tubeActivitySmoothed);

    airJewel.lit = airActivitySmoothed > 0.15f;
    // The tube lamp can light only in TUBE + AIR mode, whatever activity the meters report.
    tubeJewel.lit = mode == 1 && tubeActivitySmoothed > 0.15f;

    if (mode == 1)
    {
        // Glow spans 0.45 to 1.0. Activity 0 gives 0.45, activity 0.5 gives 0.835, and anything
        // above about 0.714 gives full glow. In AIR mode the valve sits dim at 0.1.
        const float g = juce::jlimit (0.0f, 1.0f, 1.4f * tubeActivitySmoothed) * 0.55f + 0.45f;
        tubeWindow.target = juce::jlimit (0.0f, 1.0f, g);
    }
    else
    {
        tubeWindow.target = 0.1f;
    }
}

void BrisvaneEditor::updateTubeControls()
{
    // Reads the parameter itself rather than taking tick's value, so applyTheme can also call it.
    tubeControlsEnabled = modeParameter != nullptr && modeParameter->getIndex() == 1;

    for (auto* knob : { &driveKnob, &biasKnob, &toneKnob, &tubeMixKnob, &depthKnob })
        knob->setEnabled (tubeControlsEnabled);

    repaint();
}

//==============================================================================
void BrisvaneEditor::fillPresetMenu()
{
    auto* menu = presetBox.getRootMenu();
    menu->clear();

    juce::String lastCategory;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto category = processor.getPresetCategory (i);

        // Each new category after the first gets a separator, and every category except "INIT"
        // gets a header. Item ids are program + 1, which matches the ids tick selects.
        if (category != lastCategory)
        {
            if (i > 0)
                menu->addSeparator();

            if (category != "INIT")
                menu->addSectionHeader (category);

            lastCategory = category;
        }

        menu->addItem (i + 1, processor.getProgramName (i), true, false);
    }
}

void BrisvaneEditor::onPresetChosen()
{
    const int id = presetBox.getSelectedId();

    // An id of 0 means nothing is selected, so it is ignored. The processor receives the
    // zero-based program index.
    if (id > 0)
        processor.selectProgramAsUserEdit (id - 1);
}

//==============================================================================
Vp::Theme BrisvaneEditor::makeTheme (bool dark)
{
    Vp::Theme theme;
    theme.dark = dark;

    if (dark)
    {
        theme.background = embeddedImage (BinaryData::bv_night_jpg, BinaryData::bv_night_jpgSize);
        theme.colours = { juce::Colour (0xffe8e0ccu), juce::Colour (0xff8e897cu), juce::Colour (0xfff0a03cu),
                          juce::Colour (0xffa8a291u), juce::Colour (0xfff6a43au), juce::Colour (0xff14120fu),
                          juce::Colour (0xfff6ecd8u) };
    }
    else
    {
        theme.background = embeddedImage (BinaryData::bv_studio_jpg, BinaryData::bv_studio_jpgSize);
        theme.colours = { juce::Colour (0xff26231eu), juce::Colour (0xff6f695du), juce::Colour (0xff8e4d12u),
                          juce::Colour (0xff4a463eu), juce::Colour (0xfff6a43au), juce::Colour (0xff14120fu),
                          juce::Colour (0xff14120fu) };
    }

    return theme;
}

void BrisvaneEditor::applyTheme (bool dark)
{
    // The palette is chosen on the class and then applied to this editor's look-and-feel, so the
    // selection must come first.
    BrisvaneLNF::selectPalette (dark);
    brisvaneLookAndFeel.applyPalette();

    look.setTheme (makeTheme (dark));

    nightButton.setLit (dark, nightLitColour);
    nightButton.repaint();

    // Re-applies the knobs' enabled state for the current mode and brings tubeControlsEnabled up
    // to date.
    updateTubeControls();
    repaint();
}

void BrisvaneEditor::toggleNight()
{
    auto& state = processor.apvts.state;
    const bool current = (bool) state.getProperty ("dark", false);

    // Storing the flag in the state tree is what the constructor reads back, so a reopened editor
    // shows the same faceplate.
    state.setProperty ("dark", ! current, nullptr);
    applyTheme (! current);
}

void BrisvaneEditor::onNightClicked()
{
    toggleNight();
}
