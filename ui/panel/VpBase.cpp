/*
 * Look owns the faceplate theme and tells every registered Widget when it changes; free helpers
 * turn opacity, font kinds and text items into drawing. Face paints the background picture and its
 * texts through renderCachedLayer. That keeps a device-pixel image of the layer and rebuilds it
 * only when size or scale changes, or when Face drops it on a theme change. Text flows through
 * makeFont, drawGlyphRun and drawTextItem, which adds the embossing.
 */
#include "VpBase.h"

#include <cmath>

#include "ui/rack/RackResources.h"

namespace Vp
{
    //==============================================================================
    void Look::setTheme (Theme newTheme)
    {
        // Swapping hands the old picture to the argument, which releases it on return.
        std::swap (theme.background, newTheme.background);
        // Listeners are told asynchronously: each widget repaints, and Face also discards its
        // cache.
        theme.dark = newTheme.dark;
        theme.colours = newTheme.colours;
        sendChangeMessage();
    }

    //==============================================================================
    Widget::Widget (Look& lookToUse) : look (lookToUse)
    {
        // The destructor unregisters through the same reference, so the Look must outlive every
        // widget built on it.
        look.addChangeListener (this);
    }

    Widget::~Widget()
    {
        look.removeChangeListener (this);
    }

    void Widget::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        repaint();
    }

    //==============================================================================
    juce::Colour withAlphaOf (juce::Colour colour, float x) noexcept
    {
        // Replaces the alpha outright, clamped to 0..1. withAlphaTimes below instead scales the
        // existing alpha, so a colour at alpha 128 times 0.5 ends at 64.
        const int byte = x <= 0.0f ? 0 : (x >= 1.0f ? 255 : juce::roundToInt (x * 255.0f));
        return colour.withAlpha (static_cast<juce::uint8> (byte));
    }

    juce::Colour withAlphaTimes (juce::Colour colour, float x) noexcept
    {
        const int byte = juce::jlimit (0, 255, juce::roundToInt (static_cast<float> (colour.getAlpha()) * x));
        return colour.withAlpha (static_cast<juce::uint8> (byte));
    }

    juce::Font makeFont (int fontKind, float size, float tracking)
    {
        // Kind 1 is Bebas Neue, 2 is Space Mono, and any other kind falls back to Oswald. Tracking
        // 3.0 on a 9.5 font becomes a kerning factor of about 0.316; zero tracking or size leaves
        // the font unchanged.
        juce::Font font = fontKind == 1   ? bebasNeueFont (size)
                          : fontKind == 2 ? spaceMonoFont (size, false)
                                          : oswaldFont (size);

        // The kerning factor is relative to the height; tracking is wanted in design pixels.
        if (tracking != 0.0f && size > 0.0f)
            font = font.withExtraKerningFactor (tracking / size);

        return font;
    }

    void drawGlyphRun (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                       float x, float baselineY, int justification, bool bold)
    {
        // Empty text returns before any layout.
        if (text.isEmpty())
            return;

        // Justification 1 centres on x and 2 right-aligns, using the measured width; a 100-wide
        // run centred on 269 starts at 219. Other values draw from x.
        if (justification == 1 || justification == 2)
        {
            juce::GlyphArrangement measure;
            // The huge width keeps the line from being curtailed.
            measure.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);
            const float width = measure.getNumGlyphs() > 0 ? measure.getBoundingBox (0, -1, true).getWidth() : 0.0f;
            x -= justification == 1 ? width * 0.5f : width;
        }

        juce::GlyphArrangement run;
        run.addCurtailedLineOfText (font, text, x, baselineY, 1.0e10f, false);
        run.draw (g);

        if (bold)
        {
            juce::GlyphArrangement second;
            // Bold is a second copy 0.35 pixels to the right, not a bold face.
            second.addCurtailedLineOfText (font, text, x + 0.35f, baselineY, 1.0e10f, false);
            second.draw (g);
        }
    }

    juce::Colour themeColour (const Theme& theme, int index)
    {
        // Only slots 1 to 4 are picked by index; any other index, negatives included, falls back
        // to slot 0.
        return index >= 1 && index <= 4 ? theme.colours[(size_t) index] : theme.colours[0];
    }

    void drawTextItem (juce::Graphics& g, const Theme& theme, const TextItem& item, float opacity)
    {
        // Restores the transform and colour once the rotation and passes are done.
        juce::Graphics::ScopedSaveState saved (g);

        // Rotating the whole frame keeps the emboss offsets perpendicular to the lettering.
        if (item.rotation != 0.0f)
            g.addTransform (juce::AffineTransform::rotation (item.rotation * juce::MathConstants<float>::pi / 180.0f,
                                                             item.x, item.y));

        const auto font = makeFont (item.fontKind, item.size, item.tracking);
        auto pass = [&] (juce::Colour colour, float offset) {
            g.setColour (colour);
            drawGlyphRun (g, item.text, font, item.x, item.y + offset, item.justification, item.bold);
        };

        // Two emboss passes come before the lettering. Dark themes get a black shadow 0.8 above
        // and a faint white edge 0.8 below; light themes get a white edge 0.9 below and a light
        // shadow 0.5 above.
        if (theme.dark)
        {
            pass (withAlphaOf (juce::Colours::black, 0.75f * opacity), -0.8f);
            pass (withAlphaOf (juce::Colours::white, 0.1f * opacity), 0.8f);
        }
        else
        {
            pass (withAlphaOf (juce::Colours::white, 0.7f * opacity), 0.9f);
            pass (withAlphaOf (juce::Colours::black, 0.18f * opacity), -0.5f);
        }

        // This pass scales the theme colour's own alpha by opacity, while the emboss passes set
        // theirs outright.
        pass (withAlphaTimes (themeColour (theme, item.colourIndex), opacity), 0.0f);
    }

    //==============================================================================
    void renderCachedLayer (juce::Graphics& g, juce::Rectangle<int> area, bool opaque,
                            juce::Image& cache, float& cacheScale,
                            const std::function<void (juce::Graphics&)>& painter)
    {
        // Logical-to-device pixel scale, for example 2 when each logical pixel covers 2 x 2 device
        // pixels; it sets the cache's pixel size.
        const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int w = area.getWidth();
        const int h = area.getHeight();

        // Nothing to show: keep a token image so callers see a valid cache, but never hand the
        // painter a transform that divides by zero.
        if (w <= 0 || h <= 0)
        {
            if (! cache.isValid() || cache.getWidth() != 1 || cache.getHeight() != 1)
                cache = juce::Image (juce::Image::ARGB, 1, 1, true, juce::NativeImageType());
            cacheScale = s;
            return;
        }

        // A 1040 x 440 area at scale 2 gives a 2080 x 880 cache.
        const int pw = juce::jmax (1, juce::roundToInt ((float) w * s));
        const int ph = juce::jmax (1, juce::roundToInt ((float) h * s));

        // Otherwise the painter is not called at all, so callers must clear the cache themselves
        // when its content goes stale.
        if (! cache.isValid() || cache.getWidth() != pw || cache.getHeight() != ph
            || std::abs (s - cacheScale) > 0.001f)
        {
            // Opaque layers are RGB and not cleared, so the painter must cover every pixel.
            cache = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, pw, ph, ! opaque,
                                 juce::NativeImageType());
            cacheScale = s;

            juce::Graphics layer (cache);
            // The painter draws in logical coordinates, and this scale (2 in the example) maps
            // them onto cache pixels.
            layer.addTransform (juce::AffineTransform::scale ((float) pw / (float) w, (float) ph / (float) h));
            layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            painter (layer);
        }

        // The cache is refreshed even when nothing is visible but drawn only when something is;
        // the inverse scale maps each cache pixel onto one device pixel.
        if (! g.isClipEmpty())
            g.drawImageTransformed (cache, juce::AffineTransform::scale ((float) w / (float) pw, (float) h / (float) ph));
    }

    //==============================================================================
    namespace
    {
        /** The faceplate pictures are several times the physical size they are drawn at, and the
            software renderer resamples bilinearly, which aliases at that ratio. Halving first keeps
            every step a clean 2 x 2 average. */
        juce::Image reducedTowards (const juce::Image& source, int targetWidth, int targetHeight)
        {
            juce::Image image = source;
            // Stops once either side would fall below twice its target. A 3120 x 1320 picture
            // aimed at 1040 x 440 halves once to 1560 x 660, and drawImage handles the remaining
            // 1.5 ratio.
            while (image.getWidth() >= targetWidth * 2 && image.getHeight() >= targetHeight * 2)
                image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
            return image;
        }
    } // namespace

    Face::Face (Look& lookToUse) : Widget (lookToUse)
    {
        // Clicks pass through the face itself but still reach its children.
        setInterceptsMouseClicks (false, true);
    }

    void Face::paint (juce::Graphics& g)
    {
        // Opaque caching means paintFaceplate must fill the whole bounds, which both of its
        // branches do.
        renderCachedLayer (g, getLocalBounds(), true, layerCache, layerScale,
                           [this] (juce::Graphics& layer) { paintFaceplate (layer); });
    }

    void Face::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // Dropping the image makes renderCachedLayer repaint with the new theme instead of reusing
        // the old pixels.
        layerCache = juce::Image();
        repaint();
    }

    void Face::paintFaceplate (juce::Graphics& g)
    {
        const auto& theme = look.theme;
        const auto bounds = getLocalBounds().toFloat();

        if (theme.background.isValid())
        {
            if (! g.isClipEmpty())
            {
                const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
                // Sized to the device pixels the face covers; this runs only when the cache is
                // rebuilt, not on every paint.
                const auto picture = reducedTowards (theme.background,
                                                     juce::roundToInt (bounds.getWidth() * s),
                                                     juce::roundToInt (bounds.getHeight() * s));
                g.drawImage (picture, bounds, juce::RectanglePlacement::stretchToFit);
            }
        }
        else
        {
            // Without a picture, a plain fill keeps the opaque layer covered.
            g.fillAll (juce::Colour (0xff1c1c1eu));
        }

        // Texts are drawn over the picture at full opacity, in list order.
        for (const auto& item : texts)
            drawTextItem (g, theme, item, 1.0f);
    }
} // namespace Vp
