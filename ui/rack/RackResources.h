#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

//==============================================================================
/*  The rack kit's resource layer: the embedded typefaces and the font makers built on them, the
    wood and noise textures, the brightness tests that pick light or dark drawing variants, the rack
    skin record and two small text helpers.

    Everything here lives in function-local statics that are made on first use and kept until the
    module unloads. All users are on the message thread.
*/

/** Translucent black fills for section panels on a dark and on a light face. */
extern const juce::Colour sectionShadeDark;  // black, alpha 0x3d
extern const juce::Colour sectionShadeLight; // black, alpha 0x13

//==============================================================================
/** Colours and finish of a rack panel and of the rack widgets inside it.

    Colour roles by index:
      0 top of the face gradient (decides whether the face is light)   1 bottom of the face gradient
      2 metal rail base                                                3 rail lettering
      4 section surface                                                5 label colour on the face
      6 secondary lettering                                            7 title lettering
      8 accent
*/
struct RackSkin
{
    std::array<juce::Colour, 9> colours;
    float grain = 0.0f;          // opacity of the noise laid over the face, 0..1
    bool brushed = false;        // fine horizontal brushed-metal lines on the face
    bool woodCheeks = false;     // 22 px wooden cheeks instead of 30 px metal rails
    bool raisedSections = false; // sections drawn raised; widgets then sit on colour 4
    juce::Colour raisedLabelColour;
    juce::Colour recessedLabelColour; // transparent = unset, colour 6 is used instead
};

//==============================================================================
// Font makers on the embedded faces. When the platform rejects a font file, the framework's
// default face is used instead (bold, or for the mono maker bold only when asked).
juce::Font bebasNeueFont (float height);
juce::Font oswaldFont (float height);
juce::Font righteousFont (float height);
juce::Font spaceMonoFont (float height, bool bold);

//==============================================================================
/** The decoded wood texture (480 x 480); a null image when it could not be decoded. */
const juce::Image& woodImage();

/** A 128 x 128 tile of grey noise whose opacity grows with the distance of each draw from the
    middle; always the same pixels (fixed seed). */
const juce::Image& noiseTexture();

/** Builds a fresh noise tile; noiseTexture() keeps the one made on its first call. */
juce::Image makeNoiseImage();

//==============================================================================
/** sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2) on channels scaled to 0..1; alpha is ignored. */
float perceivedBrightness (juce::Colour colour);

bool isLightColour (juce::Colour colour);   // brightness > 0.6
bool isLightFace (const RackSkin& skin);    // colour 0 brightness > 0.55
bool isLightSurface (const RackSkin& skin); // colour 4 when raised sections, else colour 0, > 0.55

//==============================================================================
RackSkin makeRackSkin (juce::Colour c0, juce::Colour c1, juce::Colour c2, juce::Colour c3, juce::Colour c4,
                       juce::Colour c5, juce::Colour c6, juce::Colour c7, juce::Colour c8,
                       float grain, bool brushed);

/** The editor's light grey-green face with metal rails. */
RackSkin makeEditorRackSkin();

/** A dark graphite face with near-black rails and brushed lines; used by rack widgets that sit in
    no rack panel. */
RackSkin makeDefaultRackSkin();

//==============================================================================
/** Repairs text whose UTF-8 bytes were read one by one as characters (for example "Â·" back to
    "·"). Text that cannot be such a mis-read is returned unchanged. */
juce::String utf8Text (const juce::String& text);

/** The string of a C string, or the empty string for a null pointer. */
juce::String stringOrEmpty (const char* text);
