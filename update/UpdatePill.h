#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "update/UpdateFeed.h"
#include "update/UpdateService.h"

#include <functional>
#include <memory>

namespace vmupdate
{
    /** The update notice on an editor's faceplate: a small rounded button reading, say,
        "UPDATE 1.5.0". It is visible only while the shared service offers a newer, not skipped
        release of the product; a click opens the details panel over the whole plug-in window.
        Message thread only. */
    class UpdatePill : public juce::Component,
                       public juce::SettableTooltipClient,
                       public Service::Listener
    {
    public:
        /** Colours, font, corner size and label of the pill and of its details panel. */
        struct Style
        {
            juce::Colour pillColour { 0xffe8702au };
            juce::Colour pillTextColour { 0xffffffffu };
            juce::Colour panelColour { 0xff1c1a18u };
            juce::Colour panelTextColour { 0xffede6d8u };
            juce::Colour panelDimTextColour { 0xff9a9186u };
            juce::Colour accentColour { 0xffe8702au };
            juce::Font font { 11.0f, juce::Font::bold };
            float cornerRadius = 4.0f;
            juce::String label { "UPDATE" };
        };

        UpdatePill (juce::String productKey, juce::String installedVersion, Style style);
        ~UpdatePill() override;

        /** Asks the service for the current offer and shows or hides the pill accordingly. */
        void refresh();

        /** The width the pill wants for its text; never more than maxWidth, however long the
            feed's version text is. */
        int getPreferredWidth() const;

        /** What a click does: the owner's onClick, or the details panel. */
        void openDetails();

        void updateCheckFinished() override;
        void updateFilesRead() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const UpdateInfo& getInfo() const noexcept { return info; }
        juce::Component* getDetailsPanel() const noexcept { return detailsPanel.get(); }

        /** Widest the pill ever asks to be: a feed cannot push it over the faceplate. */
        static constexpr int maxWidth = 180;

        /** When set, a click calls this with the offered update instead of opening the panel. */
        std::function<void (const UpdateInfo&)> onClick;

        /** Called by refresh when the pill showed or hid itself. */
        std::function<void()> onVisibilityChanged;

    private:
        juce::String productKey;
        juce::String installedVersion;
        Style style;
        UpdateInfo info;
        juce::String shownVersion; // the offered version as it may be drawn
        std::shared_ptr<Service> service;
        std::unique_ptr<juce::Component> detailsPanel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePill)
    };

    /** Opens the details panel for a release over the whole of topLevel, visible and focused.
        Returns null (and shows nothing) when the record is not valid. */
    std::unique_ptr<juce::Component> createDetailsPanel (juce::Component& topLevel, const UpdateInfo& info,
                                                         const juce::String& installedVersion,
                                                         const UpdatePill::Style& style,
                                                         std::function<void()> onDismissed,
                                                         std::function<void()> onSkipped);
} // namespace vmupdate
