/*
 * Supplies what the rack widget tests need: a processor with five parameters of different kinds
 * and custom display text, a listener that logs what the host would be told, helpers that call a
 * component's mouse handlers directly with synthetic left-button events, and pixel measures over
 * offscreen renders. HostLog registers with the processor when built and unregisters when
 * destroyed, so the processor must outlive it. A test typically drives a widget with click, drag
 * or doubleClick, then checks HostLog::isOneGestureOn and compares renders with maxAlpha,
 * totalAlpha or samePixels.
 */
#pragma once

#include "support/TestArtefacts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/*  Shared by the rack widget tests: a small processor with one parameter of each kind, a recorder
    of what a host would see, synthetic mouse events and offscreen rendering. */

namespace rackwidgettest
{
    //==============================================================================
    class TestProcessor final : public juce::AudioProcessor
    {
    public:
        // addParameter gives ownership to the processor, and the call order sets each parameter's
        // index: gain 0, amount 1, mode 2, power 3, frequency 4. These are the indices HostLog
        // records.
        TestProcessor()
        {
            // The text lambda shows one decimal and a unit, so a gain of 6 reads "6.0 dB".
            addParameter (gain = new juce::AudioParameterFloat (
                              juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (-18.0f, 12.0f), 0.0f,
                              juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                  [] (float v, int) { return juce::String (v, 1) + " dB"; })));
            // Shown as a whole percentage: the default 0.25 gives "25 %".
            addParameter (amount = new juce::AudioParameterFloat (
                              juce::ParameterID { "amount", 1 }, "Amount", juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f,
                              juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                  [] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })));
            addParameter (mode = new juce::AudioParameterChoice (juce::ParameterID { "mode", 1 }, "Mode",
                                                                 juce::StringArray { "Air", "Tube + Air", "Phone" }, 0));
            addParameter (power = new juce::AudioParameterBool (
                              juce::ParameterID { "power", 1 }, "Power", false,
                              juce::AudioParameterBoolAttributes().withStringFromValueFunction (
                                  [] (bool on, int) { return on ? juce::String ("On") : juce::String ("Off"); })));
            // Shown in kilohertz with one decimal: the default 4000 reads "4.0 kHz".
            addParameter (frequency = new juce::AudioParameterFloat (
                              juce::ParameterID { "frequency", 1 }, "Frequency",
                              juce::NormalisableRange<float> (1000.0f, 16000.0f), 4000.0f,
                              juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                  [] (float v, int) { return juce::String (v / 1000.0f, 1) + " kHz"; })));
        }

        const juce::String getName() const override { return "RackWidgetTest"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        // The processor owns these, so they stay valid only while it exists; tests use them to
        // read and set values directly.
        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterFloat* amount = nullptr;
        juce::AudioParameterChoice* mode = nullptr;
        juce::AudioParameterBool* power = nullptr;
        juce::AudioParameterFloat* frequency = nullptr;
    };

    //==============================================================================
    /** Records what the host is told: gesture starts and ends and value changes, in order. */
    class HostLog final : public juce::AudioProcessorListener
    {
    public:
        // One entry per listener callback. newValue is meaningful only for value events; begin and
        // end store 0.
        struct Event
        {
            enum Kind
            {
                begin,
                value,
                end
            } kind;
            int index;
            float newValue;
        };

        // Listener registration is tied to this object's lifetime, and the processor reference
        // must stay valid until the destructor runs.
        explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostLog() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
        {
            events.push_back ({ Event::value, index, v });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ Event::begin, index, 0.0f });
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ Event::end, index, 0.0f });
        }

        /** True when the log holds exactly one gesture on the parameter: a start, at least one value
        change, an end, and nothing else. */
        bool isOneGestureOn (int index) const
        {
            // A gesture needs at least begin, value and end. For example, begin followed directly
            // by end has only two events and is rejected.
            if (events.size() < 3 || events.front().kind != Event::begin || events.back().kind != Event::end)
                return false;

            for (size_t i = 0; i < events.size(); ++i)
            {
                if (events[i].index != index)
                    return false;
                // Every event between the first and last must be a value change, so a second begin
                // or an early end fails. Any event for another parameter also fails. The sequence
                // begin, value, value, end on index 0 passes.
                if (i > 0 && i + 1 < events.size() && events[i].kind != Event::value)
                    return false;
            }

            return true;
        }

        std::vector<Event> events;

    private:
        juce::AudioProcessor& processor;
    };

    //==============================================================================
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                                     int clicks = 1, bool dragged = false)
    {
        // The event time and the press time are both now, so a handler that measures how long the
        // button was held sees zero.
        const auto now = juce::Time::getCurrentTime();
        // The same component is both the event component and the originator, so positions are in
        // its local coordinates. The left-button modifier is set even for mouseUp.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPosition, now, clicks, dragged);
    }

    /** Presses at one point of a component and releases at another, as a user would click. */
    inline void click (juce::Component& c, juce::Point<float> down, juce::Point<float> up)
    {
        // Handlers are called directly rather than through desktop dispatch, so no on-screen peer
        // is needed. mouseUp is given the press point so the component can tell a moved release
        // from a still one.
        c.mouseDown (mouseAt (c, down, down));
        c.mouseUp (mouseAt (c, up, down));
    }

    inline void click (juce::Component& c, juce::Point<float> at)
    {
        click (c, at, at);
    }

    /** Drags across a component from one point to another in a few steps. */
    inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        c.mouseDown (mouseAt (c, from, from));

        // Moves in quarters, so dragging from x 0 to x 40 reports 10, 20, 30 and 40. The last drag
        // lands exactly on the release point.
        for (int step = 1; step <= 4; ++step)
            c.mouseDrag (mouseAt (c, from + (to - from) * ((float) step / 4.0f), from, 1, true));

        c.mouseUp (mouseAt (c, to, from, 1, true));
    }

    inline void doubleClick (juce::Component& c, juce::Point<float> at)
    {
        // Sends only the double-click callback with a click count of 2; no mouseDown or mouseUp
        // comes before it.
        c.mouseDoubleClick (mouseAt (c, at, at, 2));
    }

    //==============================================================================
    using TestImages::render;

    // Ranges from 0 to 255. It is 0 when nothing was drawn or the image has no pixels.
    inline int maxAlpha (const juce::Image& image)
    {
        int result = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                result = juce::jmax (result, (int) data.getPixelColour (x, y).getAlpha());

        return result;
    }

    /** The sum of all alpha bytes: how much the drawing covers, in total. */
    inline double totalAlpha (const juce::Image& image)
    {
        // Summing into a double avoids int overflow however large the image is.
        double result = 0.0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                result += data.getPixelColour (x, y).getAlpha();

        return result;
    }

    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Images of different size or position count as different without any pixels being read;
        // otherwise each pixel's colour must match exactly.
        if (a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return true;
    }
} // namespace rackwidgettest
