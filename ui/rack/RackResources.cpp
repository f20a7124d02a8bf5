/*
 * Provides the kit's shared resources: fonts built from embedded font data, a wood texture and a
 * generated noise texture, brightness tests that choose light or dark treatments, the two stock
 * skins, and text helpers. Each typeface, as well as the wood and noise textures, is made once on
 * first request through a function-local static and handed out by reference, so all callers share
 * one object. When an embedded face can't be created, the font functions fall back to a system
 * face of the same height.
 */
#include "ui/rack/RackResources.h"

#include "BinaryData.h"

#include <cmath>

// These are translucent black tints that the stock skins pass as their fifth colour; the dark
// skin's tint is the stronger one.
const juce::Colour sectionShadeDark { (juce::uint32) 0x3d000000 };
const juce::Colour sectionShadeLight { (juce::uint32) 0x13000000 };

namespace
{
    // Made once on first use; the static's destructor drops the reference when the module unloads.
    // A font made earlier keeps its typeface alive through the reference count.
    const juce::Typeface::Ptr& bebasNeueTypeface()
    {
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::BebasNeue_ttf, (size_t) BinaryData::BebasNeue_ttfSize);
        return typeface;
    }

    const juce::Typeface::Ptr& oswaldTypeface()
    {
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::Oswald_ttf, (size_t) BinaryData::Oswald_ttfSize);
        return typeface;
    }

    const juce::Typeface::Ptr& righteousTypeface()
    {
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::Righteous_ttf, (size_t) BinaryData::Righteous_ttfSize);
        return typeface;
    }

    const juce::Typeface::Ptr& spaceMonoTypeface()
    {
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::SpaceMono_ttf, (size_t) BinaryData::SpaceMono_ttfSize);
        return typeface;
    }

    const juce::Typeface::Ptr& spaceMonoBoldTypeface()
    {
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::SpaceMonoBold_ttf, (size_t) BinaryData::SpaceMonoBold_ttfSize);
        return typeface;
    }

    juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height)
    {
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);

        // The default sans-serif face, bold, so the lettering keeps some weight without its face.
        return juce::Font (height, juce::Font::bold);
    }
} // namespace

//==============================================================================
juce::Font bebasNeueFont (float height) { return fontOn (bebasNeueTypeface(), height); }
juce::Font oswaldFont (float height) { return fontOn (oswaldTypeface(), height); }
juce::Font righteousFont (float height) { return fontOn (righteousTypeface(), height); }

juce::Font spaceMonoFont (float height, bool bold)
{
    // Regular and bold are separate embedded faces rather than one face with a bold flag. The
    // fallback uses the platform's default monospaced face in the matching style.
    const auto& typeface = bold ? spaceMonoBoldTypeface() : spaceMonoTypeface();

    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height,
                       bold ? juce::Font::bold : juce::Font::plain);
}

//==============================================================================
const juce::Image& woodImage()
{
    // The image is decoded once through the image cache, and the static hands the same image to
    // every caller.
    static const juce::Image image =
        juce::ImageCache::getFromMemory (BinaryData::fx_wood_png, BinaryData::fx_wood_pngSize);
    return image;
}

juce::Image makeNoiseImage()
{
    // A fixed seed makes the texture identical on every run and in every instance.
    juce::Image image (juce::Image::ARGB, 128, 128, true, juce::NativeImageType());
    juce::Random random (0x5EEDD);

    {
        // The inner scope ends the BitmapData before the image is returned, so every pixel write
        // is finished first.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < 128; ++y)
        {
            for (int x = 0; x < 128; ++x)
            {
                const float v = random.nextFloat();
                // Opacity grows with the distance from the middle, and the side picks the tone: v
                // = 0.75 gives white at alpha 127, v = 0.1 gives black at 204, and v = 0.5 is
                // fully clear.
                const auto alpha = (juce::uint8) (int) (std::abs (v - 0.5f) * 2.0f * 255.0f);
                const auto base = v > 0.5f ? juce::Colours::white : juce::Colours::black;
                pixels.setPixelColour (x, y, base.withAlpha (alpha));
            }
        }
    }

    return image;
}

const juce::Image& noiseTexture()
{
    // The texture is built only once here, whereas makeNoiseImage itself returns a new image on
    // every call.
    static const juce::Image image = makeNoiseImage();
    return image;
}

//==============================================================================
float perceivedBrightness (juce::Colour colour)
{
    const float r = (float) colour.getRed() / 255.0f;
    const float g = (float) colour.getGreen() / 255.0f;
    const float b = (float) colour.getBlue() / 255.0f;
    // The result is the weighted root of the squared channels, with green counting most: white
    // gives 1, pure green about 0.83 and pure red about 0.49.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

// A single colour needs more than 0.6 to count as light, while the face tests below need more than
// 0.55.
bool isLightColour (juce::Colour colour) { return perceivedBrightness (colour) > 0.6f; }

bool isLightFace (const RackSkin& skin) { return perceivedBrightness (skin.colours[0]) > 0.55f; }

bool isLightSurface (const RackSkin& skin)
{
    // Tests the section colour when raisedSections is set, otherwise the face colour, against the
    // same 0.55 threshold as isLightFace.
    return perceivedBrightness (skin.raisedSections ? skin.colours[4] : skin.colours[0]) > 0.55f;
}

//==============================================================================
RackSkin makeRackSkin (juce::Colour c0, juce::Colour c1, juce::Colour c2, juce::Colour c3, juce::Colour c4,
                       juce::Colour c5, juce::Colour c6, juce::Colour c7, juce::Colour c8,
                       float grain, bool brushed)
{
    RackSkin skin;
    skin.colours = { c0, c1, c2, c3, c4, c5, c6, c7, c8 };
    skin.grain = grain;
    skin.brushed = brushed;
    // Stock skins start with rails and flat sections; the raised label colour follows c5, and the
    // recessed one is fully transparent.
    skin.woodCheeks = false;
    skin.raisedSections = false;
    skin.raisedLabelColour = c5;
    skin.recessedLabelColour = juce::Colour ((juce::uint32) 0);
    return skin;
}

RackSkin makeEditorRackSkin()
{
    return makeRackSkin (juce::Colour (0xffdce0d6), juce::Colour (0xffc6ccbf), juce::Colour (0xff97aba3),
                         juce::Colour (0xff243230), sectionShadeLight, juce::Colour (0xff272c28),
                         juce::Colour (0xff5e655f), juce::Colour (0xff1b1f1b), juce::Colour (0xff3a8fd6),
                         0.035f, false);
}

RackSkin makeDefaultRackSkin()
{
    return makeRackSkin (juce::Colour (0xff2e3034), juce::Colour (0xff1d1e21), juce::Colour (0xff141517),
                         juce::Colour (0xff8a8d93), sectionShadeDark, juce::Colour (0xffd4d6da),
                         juce::Colour (0xff868a91), juce::Colour (0xfff4f4f2), juce::Colour (0xffe0452f),
                         0.05f, true);
}

//==============================================================================
juce::String utf8Text (const juce::String& text)
{
    // Treats each character as one byte and decodes the bytes as UTF-8. For example, "CafÃ©" holds
    // 0xC3 0xA9, which decodes to "Café".
    bool anyHighByte = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // A character above 0xff can't be a single byte, so the text already holds real Unicode
        // and stays as it is.
        if (c > 0xff)
            return text;
        if (c >= 0x80)
            anyHighByte = true;
    }

    // Plain ASCII reads the same either way, so it needs no decoding.
    if (! anyHighByte)
        return text;

    juce::MemoryBlock bytes;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Every character is 0xff or below by this point, so the cast keeps its full value.
        const auto byte = (char) (juce::uint8) *p;
        bytes.append (&byte, 1);
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    const int size = (int) bytes.getSize();

    // Bytes that don't form valid UTF-8, such as a lone "é" (0xE9), leave the text unchanged.
    if (! juce::CharPointer_UTF8::isValidString (data, size))
        return text;

    return juce::String::fromUTF8 (data, size);
}

juce::String stringOrEmpty (const char* text)
{
    // Maps a null pointer to an empty string.
    return text != nullptr ? juce::String (text) : juce::String();
}
