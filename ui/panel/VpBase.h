#pragma once

#include <array>
#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

/** The faceplate's panel widgets: what every one of them shares (theme, text, cached layers) and
    the faceplate component they all sit on. All coordinates are design pixels of the 1040 x 440
    design space; the editor scales the whole faceplate with one transform. Message thread only. */
namespace Vp
{
    //==============================================================================
    /** How the faceplate looks: picture, night or studio, and seven colours by role
        (0 primary text, 1 secondary text, 2 section headings, 3 knob scale, 4 accent,
        5 pointer on a light cap, 6 pointer on a dark cap). */
    struct Theme
    {
        juce::Image background;
        bool dark = true;
        std::array<juce::Colour, 7> colours { juce::Colour(), juce::Colour(), juce::Colour(), juce::Colour(),
                                              juce::Colour(), juce::Colour (0xff14120fu), juce::Colour (0xfff6ecd8u) };
    };

    /** Holds the current theme and tells every widget when it changes. Several changes before the
        message loop runs reach the widgets as one broadcast. */
    class Look : public juce::ChangeBroadcaster
    {
    public:
        /** The new values are readable at once; listeners hear of them on the next turn of the
            message loop. The previous picture is released with the argument. */
        void setTheme (Theme newTheme);

        Theme theme;
    };

    //==============================================================================
    /** Base of every panel widget: a component with a tooltip that repaints on theme changes. */
    class Widget : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::ChangeListener
    {
    public:
        explicit Widget (Look& lookToUse);
        ~Widget() override;

        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    protected:
        Look& look;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Widget)
    };

    //==============================================================================
    /** One line of faceplate lettering. */
    struct TextItem
    {
        float x = 0.0f; // left end, centre or right end by justification
        float y = 0.0f; // baseline
        juce::String text;
        int fontKind = 0; // 1 Bebas Neue, 2 Space Mono, anything else Oswald
        float size = 10.0f;
        int colourIndex = 0;   // theme colour 0 to 4; anything else is colour 0
        int justification = 0; // 0 left, 1 centre, 2 right; anything else left
        float tracking = 0.0f; // extra design pixels after every character
        float rotation = 0.0f; // degrees about (x, y), clockwise on screen
        bool bold = false;     // a second pass 0.35 px to the right
    };

    /** The colour with its alpha byte set to x * 255, rounded and clamped. */
    juce::Colour withAlphaOf (juce::Colour colour, float x) noexcept;
    /** The colour with its alpha byte scaled by x, rounded and capped at 255. */
    juce::Colour withAlphaTimes (juce::Colour colour, float x) noexcept;

    juce::Font makeFont (int fontKind, float size, float tracking);

    /** Draws one line justified about x on the baseline y, in the current colour. */
    void drawGlyphRun (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                       float x, float baselineY, int justification, bool bold);

    /** Draws the item embossed in the theme's style; opacity scales every pass. */
    void drawTextItem (juce::Graphics& g, const Theme& theme, const TextItem& item, float opacity);

    juce::Colour themeColour (const Theme& theme, int index);

    /** Draws the painter's output through an image cached at the context's physical pixel size,
        rebuilding it when the size, the pixel scale or a released cache asks for it. Only the
        area's width and height are used. A zero-sized area keeps a cleared 1 x 1 cache and never
        calls the painter. */
    void renderCachedLayer (juce::Graphics& g, juce::Rectangle<int> area, bool opaque,
                            juce::Image& cache, float& cacheScale,
                            const std::function<void (juce::Graphics&)>& painter);

    //==============================================================================
    /** The painted faceplate: picture plus lettering, cached as one image. Parent of every
        faceplate widget; it lets clicks through to its children. */
    class Face : public Widget
    {
    public:
        explicit Face (Look& lookToUse);

        void paint (juce::Graphics&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        std::vector<TextItem> texts;

        /** For tests and diagnostics: the cached faceplate rendering and its pixel scale. */
        const juce::Image& getLayerCache() const noexcept { return layerCache; }
        float getLayerScale() const noexcept { return layerScale; }

    private:
        void paintFaceplate (juce::Graphics&);

        juce::Image layerCache;
        float layerScale = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Face)
    };
} // namespace Vp
