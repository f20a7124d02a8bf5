#pragma once

#include "ui/rack/RackPainters.h"

#include <functional>
#include <vector>

//==============================================================================
/** Draws a layer that is rendered once per size and screen scale into an image at device
    resolution and reused afterwards. Only the area's width and height matter: the layer is drawn
    at the context's origin.

    The layer is rendered again when its pixel size changes or the physical pixel scale moves by
    more than 0.001. An area of zero width or height keeps a cleared 1 x 1 image and never calls the
    painter (there is nothing to scale it onto).
*/
void drawCachedLayer (juce::Graphics& g, juce::Rectangle<int> area, bool opaque, juce::Image& cachedImage,
                      float& cachedScale, const std::function<void (juce::Graphics&)>& painter);

/** Closes up a title spelled out with blanks between its letters ("B R I S V A N E"); ordinary
    titles and subtitles come back unchanged. */
juce::String collapseLetterSpacing (const juce::String& text);

//==============================================================================
/** The rack-style background: metal rails or wooden cheeks, the panel face, title, subtitle, brand,
    version badge and hairlines, all painted into one cached layer. Rack widgets inside it take
    their colours from its skin. It lets clicks through to its children. */
class RackPanel : public juce::Component
{
public:
    struct Section
    {
        juce::Rectangle<int> bounds;
        juce::String title;
        bool screws = false;
    };

    RackPanel (const juce::String& title, const juce::String& subtitle, const RackSkin& skin);

    void paint (juce::Graphics& g) override;

    /** Paints the whole background at the panel's current size; the cached layer's painter. */
    void paintBackground (juce::Graphics& g);

    juce::String title;
    juce::String subtitle;
    juce::String brand;
    juce::String badge;
    RackSkin skin;
    std::vector<Section> sections;
    juce::Image layerCache;
    float layerScale = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackPanel)
};
