#pragma once

#include "ui/panel/VpKnob.h"
#include "ui/panel/VpMeters.h"

namespace Vp
{
    /** Puts panel widgets into an animation state directly, so that drawing thresholds can be
        checked without waiting for eased values to pass through them. */
    struct PanelTestAccess
    {
        static void setKnobAnimation (Knob& knob, float shownValue, float glowLevel)
        {
            knob.shownValue = shownValue;
            knob.glowLevel = glowLevel;
        }

        static void setLedLevel (Leds& leds, float level) { leds.level = level; }
        static void setTubeGlow (TubeWindow& window, float glowLevel) { window.glowLevel = glowLevel; }
        static void setJewelLevel (Jewel& jewel, float level) { jewel.level = level; }
    };
} // namespace Vp
