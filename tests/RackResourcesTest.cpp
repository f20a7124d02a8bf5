/*
 * Checks the shared rack look resources: the embedded font makers, the cached noise and wood
 * images, the brightness tests that choose light or dark treatment, the built-in skins and the
 * text helpers. Several tests compare addresses or typeface pointers to show that a resource is
 * built once and the same object is returned on later calls. The brightness cases pin each
 * threshold with a pair of colours whose measured values sit just either side of it, so the colour
 * and brightness tables have to change together.
 */
#include <gtest/gtest.h>

#include "ui/rack/RackResources.h"

TEST (RackFonts, EachMakerUsesItsEmbeddedFace)
{
    // Each row pairs a font returned by one maker with the family and style names its typeface
    // must report.
    struct Case
    {
        juce::Font font;
        const char* family;
        const char* style;
    };

    const Case cases[] = {
        { bebasNeueFont (20.0f), "Bebas Neue", "Regular" },
        { oswaldFont (11.0f), "Oswald", "Regular" },
        { righteousFont (13.0f), "Righteous", "Regular" },
        { spaceMonoFont (9.5f, false), "Space Mono", "Regular" },
        { spaceMonoFont (9.5f, true), "Space Mono", "Bold" },
    };

    for (const auto& c : cases)
    {
        // Both Space Mono rows share this trace, so a failing row is told apart by the style value
        // in the failure message.
        SCOPED_TRACE (c.family);
        auto typeface = c.font.getTypefacePtr();
        // A null typeface ends the whole test here, because the name and style calls below would
        // dereference it.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.family);
        EXPECT_EQ (typeface->getStyle(), c.style);
    }

    // The requested height must survive on the plain path and on the bold Space Mono path alike.
    EXPECT_FLOAT_EQ (oswaldFont (11.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (spaceMonoFont (9.5f, true).getHeight(), 9.5f);
}

TEST (RackFonts, MonoRegularAndBoldAreTwoTypefacesSharedAcrossCalls)
{
    auto regular = spaceMonoFont (10.0f, false).getTypefacePtr();
    auto bold = spaceMonoFont (12.0f, true).getTypefacePtr();

    // Regular and bold are separate typefaces, yet each is the same object whatever height is
    // asked for, so the size lives in the Font and not in the typeface.
    EXPECT_NE (regular.get(), bold.get());
    EXPECT_EQ (regular.get(), spaceMonoFont (14.0f, false).getTypefacePtr().get());
    EXPECT_EQ (bold.get(), spaceMonoFont (8.0f, true).getTypefacePtr().get());
}

//==============================================================================
TEST (RackNoise, FixedPixelsAndOneSharedImage)
{
    // Held by reference so that the address check further down can show a second call returns this
    // same image.
    const auto& noise = noiseTexture();
    ASSERT_TRUE (noise.isValid());
    EXPECT_EQ (noise.getWidth(), 128);
    EXPECT_EQ (noise.getHeight(), 128);
    EXPECT_TRUE (noise.hasAlphaChannel());

    // Expected colours of the first three pixels of row 0, each given with an explicit alpha.
    const juce::Colour expected[] = { juce::Colours::white.withAlpha ((juce::uint8) 169),
                                      juce::Colours::black.withAlpha ((juce::uint8) 13),
                                      juce::Colours::black.withAlpha ((juce::uint8) 120) };

    for (int x = 0; x < 3; ++x)
    {
        SCOPED_TRACE (x);
        const auto pixel = noise.getPixelAt (x, 0);
        // Alpha must match exactly, while the colour channels below get a tolerance of 3.
        EXPECT_EQ (pixel.getAlpha(), expected[x].getAlpha());
        // Stored premultiplied, so reading back may lose a step or two of the white.
        EXPECT_NEAR (pixel.getRed(), expected[x].getRed(), 3);
        EXPECT_NEAR (pixel.getGreen(), expected[x].getGreen(), 3);
        EXPECT_NEAR (pixel.getBlue(), expected[x].getBlue(), 3);
    }

    EXPECT_EQ (&noiseTexture(), &noise);

    // A fresh build gives the very same pixels: the grain of a surface never changes between runs.
    const auto again = makeNoiseImage();
    for (int y = 0; y < 128; y += 7)
        for (int x = 0; x < 128; x += 5)
            ASSERT_EQ (again.getPixelAt (x, y).getARGB(), noise.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (RackWood, DecodesToTheTextureSize)
{
    const auto& wood = woodImage();
    ASSERT_TRUE (wood.isValid());
    EXPECT_EQ (wood.getWidth(), 480);
    EXPECT_EQ (wood.getHeight(), 480);
    // A second call hands back the same object, so the texture is decoded only once.
    EXPECT_EQ (&woodImage(), &wood);
}

//==============================================================================
TEST (RackBrightness, PerceivedBrightnessOfTheSkinColours)
{
    struct Case
    {
        juce::uint32 argb;
        float brightness;
    };

    // Rows cover the editor face and rails, the default face, two greys just either side of the
    // face threshold, and pure white and black.
    const Case cases[] = {
        { 0xffdce0d6, 0.872f },
        { 0xff97aba3, 0.650f },
        { 0xff2e3034, 0.188f },
        { 0xff8c8c8c, 0.549f },
        { 0xff8e8e8e, 0.557f },
        { 0xffffffff, 1.0f },
        { 0xff000000, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.argb).toStdString());
        // The tolerance of 0.0015 lets the table give each brightness rounded to three decimals.
        EXPECT_NEAR (perceivedBrightness (juce::Colour (c.argb)), c.brightness, 0.0015f);
    }

    // Alpha plays no part.
    EXPECT_FLOAT_EQ (perceivedBrightness (juce::Colour (0x13dce0d6)), perceivedBrightness (juce::Colour (0xffdce0d6)));
}

TEST (RackBrightness, ThresholdsAreStrict)
{
    // Starts from the default skin and swaps only colour 0, so both face and surface checks see
    // the tested face with raisedSections still clear.
    auto skinWithFace = [] (juce::Colour face) {
        auto skin = makeDefaultRackSkin();
        skin.colours[0] = face;
        return skin;
    };

    struct Case
    {
        juce::uint32 argb;
        bool lightColour;
        bool lightFace;
    };

    // The greys at 0.549 and 0.557 bracket the face threshold; isLightColour is false for both and
    // true only at 0.650, so its own threshold lies higher, between 0.557 and 0.650.
    const Case cases[] = {
        { 0xff8c8c8c, false, false }, // 0.549
        { 0xff8e8e8e, false, true },  // 0.557
        { 0xff97aba3, true, true },   // editor rails, 0.650
        { 0xffdce0d6, true, true },   // editor face
        { 0xff2e3034, false, false }, // default face
        { 0xffffffff, true, true },
        { 0xff000000, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.argb).toStdString());
        EXPECT_EQ (isLightColour (juce::Colour (c.argb)), c.lightColour);
        EXPECT_EQ (isLightFace (skinWithFace (juce::Colour (c.argb))), c.lightFace);
        // With raisedSections clear, the surface judgement must agree with the face judgement on
        // every row.
        EXPECT_EQ (isLightSurface (skinWithFace (juce::Colour (c.argb))), c.lightFace);
    }
}

TEST (RackBrightness, SurfaceJudgesColourFourOnlyOnRaisedSections)
{
    auto editor = makeEditorRackSkin();
    auto standard = makeDefaultRackSkin();

    // Colour 4 is a translucent black on both, but the flag is clear: the face decides.
    EXPECT_TRUE (isLightSurface (editor));
    // The default face measures 0.188, so its surface reads as dark.
    EXPECT_FALSE (isLightSurface (standard));

    // Once sections are raised, colour 4 decides instead; a translucent black there makes even the
    // light editor face a dark surface.
    editor.raisedSections = true;
    EXPECT_FALSE (isLightSurface (editor));

    standard.raisedSections = true;
    // The reverse case: a white colour 4 on raised sections makes the dark default skin a light
    // surface while its face still reads as dark.
    standard.colours[4] = juce::Colours::white;
    EXPECT_TRUE (isLightSurface (standard));
    EXPECT_FALSE (isLightFace (standard));
}

//==============================================================================
TEST (RackSkins, BuiltInSkinsCarryTheirColoursAndFinish)
{
    // Each row holds a built-in skin with its nine expected ARGB colours, grain amount and brushed
    // flag.
    struct Case
    {
        const char* name;
        RackSkin skin;
        std::array<juce::uint32, 9> colours;
        float grain;
        bool brushed;
    };

    // clang-format off
    const Case cases[] = {
        { "editor", makeEditorRackSkin(),
          { 0xffdce0d6, 0xffc6ccbf, 0xff97aba3, 0xff243230, 0x13000000, 0xff272c28, 0xff5e655f, 0xff1b1f1b, 0xff3a8fd6 },
          0.035f, false },
        { "default", makeDefaultRackSkin(),
          { 0xff2e3034, 0xff1d1e21, 0xff141517, 0xff8a8d93, 0x3d000000, 0xffd4d6da, 0xff868a91, 0xfff4f4f2, 0xffe0452f },
          0.05f, true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All nine colours are compared by ARGB value, and the index goes into the failure
        // message.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ (c.skin.colours[i].getARGB(), c.colours[i]) << "colour " << i;

        EXPECT_FLOAT_EQ (c.skin.grain, c.grain);
        EXPECT_EQ (c.skin.brushed, c.brushed);
        EXPECT_FALSE (c.skin.woodCheeks);
        EXPECT_FALSE (c.skin.raisedSections);
        // Both skins take the raised label colour from colour 5 and leave the recessed label
        // colour at zero.
        EXPECT_EQ (c.skin.raisedLabelColour.getARGB(), c.colours[5]);
        EXPECT_EQ (c.skin.recessedLabelColour.getARGB(), 0u);
    }

    // The two section shades equal colour 4 of the editor skin and of the default skin
    // respectively.
    EXPECT_EQ (sectionShadeLight.getARGB(), 0x13000000u);
    EXPECT_EQ (sectionShadeDark.getARGB(), 0x3d000000u);
}

TEST (RackSkins, MakeRackSkinResetsTheFlagsAndDerivesTheLabelColours)
{
    // Every argument is distinct and colour 5 is an unnamed value, so the derived raised label
    // colour can be traced back to the sixth argument.
    const auto skin = makeRackSkin (juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                    juce::Colours::yellow, juce::Colours::cyan, juce::Colour (0xff123456),
                                    juce::Colours::orange, juce::Colours::pink, juce::Colours::purple, 0.5f, true);

    EXPECT_EQ (skin.colours[0], juce::Colours::red);
    EXPECT_EQ (skin.colours[8], juce::Colours::purple);
    EXPECT_FLOAT_EQ (skin.grain, 0.5f);
    EXPECT_TRUE (skin.brushed);
    EXPECT_FALSE (skin.woodCheeks);
    EXPECT_FALSE (skin.raisedSections);
    EXPECT_EQ (skin.raisedLabelColour.getARGB(), 0xff123456u);
    EXPECT_EQ (skin.recessedLabelColour.getARGB(), 0u);
}

//==============================================================================
TEST (RackText, Utf8TextRepairsOnlyMisreadBytes)
{
    const auto middleDot = juce::String::charToString ((juce::juce_wchar) 0xb7);
    // U+00C2 followed by the middle dot: the dot's two UTF-8 bytes read as two separate
    // characters.
    const auto misreadDot = juce::String::charToString ((juce::juce_wchar) 0xc2) + middleDot;
    const auto euro = juce::String::fromUTF8 ("\xe2\x82\xac");                    // above U+00FF
    const auto misreadEuro = juce::String::fromUTF8 ("\xc3\xa2\xc2\x82\xc2\xac"); // U+00E2 U+0082 U+00AC

    struct Case
    {
        const char* name;
        juce::String in, out;
    };

    // Text is repaired only where characters up to U+00FF form a valid UTF-8 sequence; a lone lead
    // byte stays, and any character above U+00FF leaves the whole string unchanged, even parts
    // that could be repaired.
    const Case cases[] = {
        { "plain ascii", "AIR - TUBE", "AIR - TUBE" },
        { "empty", {}, {} },
        { "misread middle dot", misreadDot, middleDot },
        { "misread inside a sentence", "AIR " + misreadDot + " TUBE", "AIR " + middleDot + " TUBE" },
        { "correct middle dot stays", "AIR " + middleDot + " TUBE", "AIR " + middleDot + " TUBE" },
        { "lone lead byte stays", juce::String::charToString ((juce::juce_wchar) 0xc2),
          juce::String::charToString ((juce::juce_wchar) 0xc2) },
        { "three-byte sequence", misreadEuro, euro },
        { "anything above U+00FF leaves the text alone", misreadDot + euro, misreadDot + euro },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (utf8Text (c.in), c.out);
    }
}

TEST (RackText, StringOrEmpty)
{
    // A null pointer and an empty C string both give an empty juce::String.
    EXPECT_EQ (stringOrEmpty (nullptr), juce::String());
    EXPECT_EQ (stringOrEmpty (""), juce::String());
    EXPECT_EQ (stringOrEmpty ("VALMORDYNE"), juce::String ("VALMORDYNE"));
}
