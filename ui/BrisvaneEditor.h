#pragma once

#include <memory>

#include "engine/BrisvaneProcessor.h"
#include "ui/BrisvaneLNF.h"
#include "ui/panel/ComboLook.h"
#include "ui/panel/VpBase.h"
#include "ui/panel/VpKnob.h"
#include "ui/panel/VpMeters.h"
#include "ui/panel/VpSwitches.h"
#include "ui/rack/VxEditorBase.h"
#include "update/UpdatePill.h"

struct EditorTestAccess; // lets the editor tests reach widgets and drive the tick directly

/** The plug-in's editor: the painted faceplate with its knobs, switches, meters, lamps, preset
    box, theme button and update notice, laid out once in the 1040 x 440 design space and scaled
    to the window by the base. Message thread only; the processor outlives it. */
class BrisvaneEditor : public VxEditorBase
{
public:
    explicit BrisvaneEditor (BrisvaneProcessor& processorToEdit);
    ~BrisvaneEditor() override;

    void resized() override;

    /** The processor's parameter with this id, or null. */
    juce::RangedAudioParameter* findParameter (const juce::String& parameterId) const;

    /** A peak magnitude as dB above -48 dBFS, floored at 0. */
    static float peakToLedLevel (float peak) noexcept;

    /** The night (dark) or studio faceplate. */
    static Vp::Theme makeTheme (bool dark);

    /** Shows a theme: product palette, faceplate, NIGHT button and tube controls. */
    void applyTheme (bool dark);

    /** Flips the stored theme and shows the result. */
    void toggleNight();

    static constexpr const char* productKey = "brisvane";
    /** The version shown on the faceplate and compared with the update feed's: the project's
        version, which the build passes to every target that compiles product code. */
    static constexpr const char* installedVersion = JucePlugin_VersionString;

protected:
    void tick() override;

private:
    void showProcessorStateNow();
    void updateTubeControls();
    void fillPresetMenu();
    void onPresetChosen();
    void onNightClicked();
    void onPillVisibilityChanged();
    void placeUpdatePill();

    juce::RangedAudioParameter& parameterFor (const char* parameterId) const;
    Vp::Knob makeKnob (int index);

    BrisvaneProcessor& processor;
    BrisvaneLNF brisvaneLookAndFeel;
    Vp::Look look;
    Vp::Face face;
    Vp::ComboLook comboLook;
    juce::ComboBox presetBox;
    Vp::Button nightButton;
    std::unique_ptr<vmupdate::UpdatePill> updatePill;
    Vp::Toggle bypassToggle, phoneCheckToggle, ceilingToggle;
    Vp::ChoiceRow modeRow;
    Vp::Knob brightnessKnob, warmthKnob, driveKnob, biasKnob, toneKnob, tubeMixKnob, depthKnob,
        translateKnob, mixKnob, outputKnob;
    Vp::Leds inputLedsLeft, inputLedsRight;
    Vp::Vu vuMeter;
    Vp::TubeWindow tubeWindow;
    Vp::Jewel airJewel, tubeJewel;

    int lastProgram = -1;
    bool tubeControlsEnabled = false;
    float airActivitySmoothed = 0.0f;
    float tubeActivitySmoothed = 0.0f;

    // Looked up once, so the tick never searches the parameter tree by name.
    juce::AudioParameterChoice* modeParameter = nullptr;

    friend struct EditorTestAccess;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvaneEditor)
};
