/*
 * The pill's behaviour: it takes a share of the update service, listens to it and asks for a check
 * when one is due. Each service notice (check finished, files read) calls refresh, which asks the
 * service for the current offer, shows or hides the pill, and tells the owner when its place or
 * width may change. Painting and the preferred width both use the version that refresh recorded. A
 * click inside the pill goes to the owner's onClick, or opens a details panel over the top-level
 * window, which the pill owns.
 */
#include "update/UpdatePill.h"

#include "update/UpdateDetailsPanel.h"

namespace vmupdate
{
    UpdatePill::UpdatePill (juce::String productKeyToUse, juce::String installedVersionToUse, Style styleToUse)
        : productKey (std::move (productKeyToUse)),
          installedVersion (std::move (installedVersionToUse)),
          style (std::move (styleToUse))
    {
        service = Service::getSharedInstance();
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Hidden before the first refresh, so a first offer counts as appearing and
        // onVisibilityChanged fires.
        setVisible (false);
        service->addListener (this);
        service->checkIfDue();
        refresh();
    }

    UpdatePill::~UpdatePill()
    {
        detailsPanel.reset();
        // The listener is removed while this share still keeps the service alive; it may be the
        // last share.
        service->removeListener (this);
        service.reset();
    }

    void UpdatePill::refresh()
    {
        const bool wasVisible = isVisible();
        // Kept to tell whether the pill's width changed.
        const auto previousVersion = shownVersion;

        info = service->findUpdate (productKey, installedVersion);
        const bool offered = info.isValid();

        if (offered)
        {
            const auto shown = makeDisplayInfo (info);
            shownVersion = shown.version;
            setTooltip (shown.name + " " + shown.version + " is available (you have " + installedVersion
                        + "). Click for details.");
        }
        else
        {
            shownVersion = {};
        }

        setVisible (offered);
        repaint();

        // The owner places the pill again when it appears or goes, and also when a newer release
        // arrives while it shows, since the pill's width follows the version it names.
        const bool moved = isVisible() != wasVisible || (isVisible() && shownVersion != previousVersion);

        if (moved && onVisibilityChanged)
            onVisibilityChanged();
    }

    void UpdatePill::updateCheckFinished()
    {
        refresh();
    }

    void UpdatePill::updateFilesRead()
    {
        refresh();
    }

    int UpdatePill::getPreferredWidth() const
    {
        const auto font = style.font.withHeight (12.4f);
        // With no offer, "0.0.0" stands in for a typical version, so the owner can make room
        // before the pill shows. The text is measured at 12.4 px plus 20 px of padding, then
        // capped at maxWidth (180).
        const auto text = style.label + " " + (info.isValid() ? shownVersion : juce::String ("0.0.0"));

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        const float width = glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getWidth() : 0.0f;

        return juce::jmin (maxWidth, juce::roundToInt (width) + 20);
    }

    void UpdatePill::mouseEnter (const juce::MouseEvent&) { repaint(); }
    void UpdatePill::mouseExit (const juce::MouseEvent&) { repaint(); }

    void UpdatePill::mouseUp (const juce::MouseEvent& e)
    {
        const auto p = e.getPosition();

        // A release counts only inside the pill, so dragging off before letting go opens nothing.
        if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight())
            openDetails();
    }

    void UpdatePill::paint (juce::Graphics& g)
    {
        if (! info.isValid())
            return;

        // The 0.5 offset and one pixel less keep the outline on pixel centres; jmax keeps a
        // zero-sized pill from giving negative sizes.
        const float w1 = juce::jmax (0.0f, (float) getWidth() - 1.0f);
        const float h1 = juce::jmax (0.0f, (float) getHeight() - 1.0f);
        const juce::Rectangle<float> body (0.5f, 0.5f, w1, h1);

        g.setColour (isMouseOver() ? style.pillColour.brighter (0.15f) : style.pillColour);
        // The radius is capped at half the height, so a short pill becomes a capsule.
        g.fillRoundedRectangle (body, juce::jmin (h1 * 0.5f, style.cornerRadius));

        g.setColour (style.pillTextColour);
        g.setFont (style.font.withHeight (juce::jmin (h1 * 0.62f, style.font.getHeight())));
        g.drawFittedText (style.label + " " + shownVersion,
                          juce::Rectangle<int> (4, 0, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight())),
                          juce::Justification::centred, 1, 0.7f);
    }

    void UpdatePill::openDetails()
    {
        if (! info.isValid())
            return;

        if (onClick)
        {
            onClick (info);
            return;
        }

        // The panel needs a window to cover; an unparented pill has none.
        if (getParentComponent() == nullptr)
            return;

        auto* topLevel = getTopLevelComponent();
        // The callbacks do nothing once the pill is deleted, even if the panel still calls them.
        juce::Component::SafePointer<UpdatePill> self (this);

        auto dismissed = [self] {
            if (self != nullptr)
                self->detailsPanel.reset();
        };

        auto skipped = [self] {
            if (self != nullptr)
                self->refresh();
        };

        // The old panel is destroyed before a new one is made, so at most one shows.
        detailsPanel.reset();
        detailsPanel = createDetailsPanel (*topLevel, info, installedVersion, style, std::move (dismissed), std::move (skipped));
    }
} // namespace vmupdate
