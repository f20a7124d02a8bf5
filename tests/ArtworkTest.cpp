/*
 * Checks the bundled artwork against what the editor draws over it. The JPEG and PNG containers
 * are read byte by byte for format, size and colour layout, then decoded. The wood texture must
 * tile without a visible edge. The DesignLayout table must keep every widget and knob scale inside
 * its field without overlaps. Each faceplate picture is sampled at the table's positions to show
 * that caps, wells, the VU card and jewel sockets sit where the table puts them. Pixel reads go
 * through luminance, which maps design coordinates onto a picture by its width, so one table
 * serves any picture scaled from the design.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "ui/DesignLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    namespace L = DesignLayout;

    //==============================================================================================
    // Container facts read straight from the bytes, as a host's decoder would see them.

    struct JpegHeader
    {
        // Stays false when no start-of-frame segment appears before the data runs out; the other
        // fields are only set together with it.
        bool found = false;
        // marker is the start-of-frame code, which tells baseline from the other coding types;
        // height and width are read big-endian from the frame header.
        int marker = 0, precision = 0, width = 0, height = 0, components = 0;
    };

    // Walks the marker segments after the start-of-image marker up to the first start-of-frame
    // one, and returns an unfound header for data that isn't a JPEG or breaks the segment chain.
    JpegHeader readJpegHeader (const char* data, int size)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (data);
        JpegHeader header;

        // A JPEG opens with 0xFF 0xD8 (start of image); anything else is reported as not found.
        if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
            return header;

        // The bound keeps every read below, up to p[i + 9], inside the buffer.
        for (int i = 2; i + 9 < size;)
        {
            // Each segment must begin with 0xFF; any other byte means the chain is lost.
            if (p[i] != 0xff)
                return header;

            const int marker = p[i + 1];
            // The big-endian segment length counts its own two bytes but not the two marker bytes.
            const int length = (p[i + 2] << 8) | p[i + 3];
            // In the JPEG standard the frame markers are 0xC0 to 0xCF, except 0xC4, 0xC8 and 0xCC,
            // which are other segment types.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

            if (startOfFrame)
            {
                header.found = true;
                header.marker = marker;
                // Frame header after the length: the precision byte, then height, width and
                // component count.
                header.precision = p[i + 4];
                header.height = (p[i + 5] << 8) | p[i + 6];
                header.width = (p[i + 7] << 8) | p[i + 8];
                header.components = p[i + 9];
                return header;
            }

            // Skips the two marker bytes plus the segment: a segment at i = 2 with length 16 moves
            // i to 20.
            i += 2 + length;
        }

        return header;
    }

    juce::Image decode (const char* data, int size)
    {
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    // Perceived luminance from 0 to 1 with the Rec. 601 weights, read at a design point scaled by
    // picture width over design width: in a picture twice the design width, design point (10, 20)
    // reads pixel (20, 40).
    float luminance (const juce::Image& image, float designX, float designY)
    {
        const auto s = (float) image.getWidth() / (float) L::designWidth;
        const auto c = image.getPixelAt (juce::roundToInt (designX * s), juce::roundToInt (designY * s));
        return (0.299f * c.getFloatRed() + 0.587f * c.getFloatGreen() + 0.114f * c.getFloatBlue());
    }

    struct RingStats
    {
        // The bounds start inverted, so the first sample sets both; luminance stays within 0 to 1.
        float min = 1.0f, max = 0.0f;
    };

    // Samples 72 points, one every 5 degrees, on a circle in design coordinates and keeps the
    // darkest and brightest; angle 0 gives y - radius, so it starts straight above the centre and
    // goes clockwise.
    RingStats ring (const juce::Image& image, L::Spot centre, float radius)
    {
        RingStats stats;
        for (int i = 0; i < 72; ++i)
        {
            const auto a = (float) i / 72.0f * juce::MathConstants<float>::twoPi;
            const auto v = luminance (image, centre.x + radius * std::sin (a), centre.y - radius * std::cos (a));
            stats.min = std::min (stats.min, v);
            stats.max = std::max (stats.max, v);
        }
        return stats;
    }

    //==============================================================================================
    // Layout helpers.

    bool contains (const L::Box& outer, const L::Box& inner)
    {
        // Shared edges are allowed, so a box equal to outer counts as contained.
        return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
    }

    // Clamps the centre onto the box to find the box's nearest point; the test is strictly less
    // than the radius, so a circle that only touches the edge does not count, while a centre
    // inside the box touches for any positive radius.
    bool circleTouchesBox (L::Spot c, float radius, const L::Box& b)
    {
        const auto nx = std::clamp (c.x, (float) b.x, (float) b.right());
        const auto ny = std::clamp (c.y, (float) b.y, (float) b.bottom());
        return std::hypot (c.x - nx, c.y - ny) < radius;
    }

    // What a knob draws around its cap: ticks to 1.27 r and value labels a little beyond.
    float knobReach (const L::KnobPlace& k) { return k.radius * L::knobScaleOuter + 6.0f; }

    // The four section fields; each knob scale, and each widget below the header, must lie in
    // exactly one of them.
    const L::Box sections[] = { L::airSection, L::tubeAirSection, L::phoneSpeakerSection, L::outputSection };

    // Pairs a layout box with a name for test traces.
    struct NamedBox
    {
        const char* name;
        L::Box box;
    };

    // The widget boxes the editor places, used both for the field check and as obstacles for the
    // knob scales.
    std::vector<NamedBox> widgetBoxes()
    {
        // clang-format off
        return { { "presetBox", L::presetBox },         { "nightButton", L::nightButton },
                 { "bypassToggle", L::bypassToggle },   { "phoneCheckToggle", L::phoneCheckToggle },
                 { "ceilingToggle", L::ceilingToggle }, { "modeRow", L::modeRow },
                 { "inputLedsLeft", L::inputLedsLeft }, { "inputLedsRight", L::inputLedsRight },
                 { "vuMeter", L::vuMeter },             { "tubeWindow", L::tubeWindow },
                 { "airJewel", L::airJewel },           { "tubeJewel", L::tubeJewel } };
        // clang-format on
    }

    // The dark windows the picture holds under each switch, the LED rows and the tube window.
    std::vector<NamedBox> wellBoxes()
    {
        // clang-format off
        std::vector<NamedBox> wells { { "presetBox", L::presetBox },         { "nightButton", L::nightButton },
                                      { "bypassToggle", L::bypassToggle },   { "phoneCheckToggle", L::phoneCheckToggle },
                                      { "ceilingToggle", L::ceilingToggle }, { "inputLedsLeft", L::inputLedsLeft },
                                      { "inputLedsRight", L::inputLedsRight }, { "tubeWindow", L::tubeWindow } };
        // clang-format on
        for (const auto& item : L::modeItems)
            wells.push_back ({ "modeItem", { L::modeRow.x + item.x, L::modeRow.y + item.y, item.w, item.h } });
        // Mode items are stored relative to the mode row, so the loop moves each by the row's
        // origin into design coordinates.
        return wells;
    }
} // namespace

//==================================================================================================
TEST (ArtworkFiles, PicturesHaveTheFormatsTheEditorAndHostsExpect)
{
    struct Expected
    {
        const char* name;
        const char* data;
        int size;
        int width, height;
    };

    // Expected pixel sizes of each bundled JPEG; the two faceplates share one size.
    const Expected jpegs[] = {
        { "bv_night.jpg", BinaryData::bv_night_jpg, BinaryData::bv_night_jpgSize, 3120, 1320 },
        { "bv_studio.jpg", BinaryData::bv_studio_jpg, BinaryData::bv_studio_jpgSize, 3120, 1320 },
        { "tube.jpg", BinaryData::tube_jpg, BinaryData::tube_jpgSize, 480, 600 },
    };

    for (const auto& e : jpegs)
    {
        SCOPED_TRACE (e.name);
        // The header is read from the raw bytes as a host's decoder would see it, and the decoded
        // image must then agree with it.
        const auto header = readJpegHeader (e.data, e.size);
        ASSERT_TRUE (header.found);
        // 0xC0 is the baseline sequential frame; progressive or other frame types fail here.
        EXPECT_EQ (header.marker, 0xc0) << "not a baseline JPEG";
        EXPECT_EQ (header.precision, 8);
        EXPECT_EQ (header.components, 3);
        EXPECT_EQ (header.width, e.width);
        EXPECT_EQ (header.height, e.height);

        const auto image = decode (e.data, e.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
    }

    // The wood texture: 8-bit RGB without alpha (IHDR colour type 2).
    const auto* png = reinterpret_cast<const unsigned char*> (BinaryData::fx_wood_png);
    // Signature (8), IHDR length and type (8), its 13 data bytes and its CRC (4) end at byte 33,
    // so every offset read below lies inside the data.
    ASSERT_GT (BinaryData::fx_wood_pngSize, 33);
    EXPECT_EQ (0, std::memcmp (png, "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ (0, std::memcmp (png + 12, "IHDR", 4));
    // Big-endian 32-bit read, the byte order of PNG chunk fields.
    const auto be32 = [] (const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
    // IHDR data: width at 16, height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ (be32 (png + 16), 480);
    EXPECT_EQ (be32 (png + 20), 480);
    EXPECT_EQ (png[24], 8);
    EXPECT_EQ (png[25], 2);

    const auto wood = decode (BinaryData::fx_wood_png, BinaryData::fx_wood_pngSize);
    ASSERT_TRUE (wood.isValid());
    // The decoded image must agree with the IHDR colour type.
    EXPECT_FALSE (wood.hasAlphaChannel());
}

TEST (ArtworkFiles, WoodTilesWithoutAVisibleSeam)
{
    // The cheeks tile the texture; the step across a tile edge must look like any other step.
    const auto wood = decode (BinaryData::fx_wood_png, BinaryData::fx_wood_pngSize);
    ASSERT_TRUE (wood.isValid());

    // Mean brightness difference between line at and line at + 1 over all 480 rows or columns; the
    // modulo makes at = 479 compare the last line with the first, the step that a tiled copy shows
    // at its edge.
    auto meanStep = [&wood] (bool acrossX, int at) {
        double sum = 0.0;
        for (int i = 0; i < 480; ++i)
        {
            const auto a = acrossX ? wood.getPixelAt (at, i) : wood.getPixelAt (i, at);
            const auto b = acrossX ? wood.getPixelAt ((at + 1) % 480, i) : wood.getPixelAt (i, (at + 1) % 480);
            sum += std::abs (a.getPerceivedBrightness() - b.getPerceivedBrightness());
        }
        return sum / 480.0;
    };

    for (const bool acrossX : { true, false })
    {
        SCOPED_TRACE (acrossX ? "left-right edge" : "top-bottom edge");
        const auto seam = meanStep (acrossX, 479);
        double inside = 0.0;
        // The mean step at five interior positions stands for the texture's ordinary roughness.
        for (const int at : { 60, 150, 240, 330, 420 })
            inside += meanStep (acrossX, at) / 5.0;
        // The seam may be up to twice the ordinary step; the 0.005 slack keeps a very smooth
        // texture from failing on tiny differences.
        EXPECT_LT (seam, inside * 2.0 + 0.005);
    }
}

//==================================================================================================
TEST (DesignLayoutTable, EveryWidgetAndKnobFitsItsPlaceWithoutCollisions)
{
    // The whole design area, which every widget must lie in.
    const L::Box design { 0, 0, L::designWidth, L::designHeight };
    const auto boxes = widgetBoxes();

    for (const auto& w : boxes)
    {
        SCOPED_TRACE (w.name);
        EXPECT_TRUE (contains (design, w.box));

        // Header controls sit above the sections; everything else sits inside exactly one field.
        int fields = 0;
        for (const auto& s : sections)
            fields += contains (s, w.box) ? 1 : 0;
        // A widget counts as header when its bottom is no lower than the top of the higher of the
        // two upper sections.
        const bool header = w.box.bottom() <= std::min (L::airSection.y, L::tubeAirSection.y);
        EXPECT_EQ (fields, header ? 0 : 1);
    }

    // Mode items are relative to the mode row, so they are checked against a box of the row's size
    // at the origin.
    for (const auto& item : L::modeItems)
        EXPECT_TRUE (contains ({ 0, 0, L::modeRow.w, L::modeRow.h }, item));

    // The update pill must end at or left of where the preset box starts.
    EXPECT_LE (L::updatePillRight, L::presetBox.x);

    for (int i = 0; i < L::numKnobs; ++i)
    {
        const auto& k = L::knobs[i];
        SCOPED_TRACE (k.label);
        // The reach covers the scale and its labels, so every check below uses that circle rather
        // than the cap.
        const auto reach = knobReach (k);

        int fields = 0;
        // The square around the reach circle is rounded outwards, floor for its origin and ceil
        // for its side, so rounding never shrinks it into a field.
        for (const auto& s : sections)
            fields += contains (s, { (int) std::floor (k.centre.x - reach), (int) std::floor (k.centre.y - reach),
                                     (int) std::ceil (2.0f * reach), (int) std::ceil (2.0f * reach) })
                          ? 1
                          : 0;
        EXPECT_EQ (fields, 1) << "the scale must stay inside one section field";

        for (const auto& w : boxes)
            EXPECT_FALSE (circleTouchesBox (k.centre, reach, w.box)) << "scale runs into " << w.name;

        // Each pair is checked once; centres further apart than the two reaches added mean the two
        // circles cannot overlap.
        for (int j = i + 1; j < L::numKnobs; ++j)
        {
            const auto& other = L::knobs[j];
            EXPECT_GT (std::hypot (k.centre.x - other.centre.x, k.centre.y - other.centre.y), reach + knobReach (other))
                << "scale runs into " << other.label;
        }
    }

    // Each heading starts just inside the top-left corner of its own field.
    const std::pair<L::Spot, L::Box> headings[] = { { L::airHeading, L::airSection },
                                                    { L::tubeAirHeading, L::tubeAirSection },
                                                    { L::phoneSpeakerHeading, L::phoneSpeakerSection },
                                                    { L::outputHeading, L::outputSection } };
    // The anchor must sit right of the field's left edge by less than 40, and between 10 and 30
    // below its top edge.
    for (const auto& [anchor, field] : headings)
    {
        EXPECT_GT (anchor.x, (float) field.x);
        EXPECT_LT (anchor.x, (float) field.x + 40.0f);
        EXPECT_GT (anchor.y - 10.0f, (float) field.y);
        EXPECT_LT (anchor.y, (float) field.y + 30.0f);
    }
}

//==================================================================================================
// The pictures must have been painted from the current table: a knob or a widget moved in the
// table without regenerating the artwork would stand beside its cap or housing.

class FaceplatePicture : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the theme: true is the night picture, false the studio one.
    juce::Image picture() const
    {
        return GetParam() ? decode (BinaryData::bv_night_jpg, BinaryData::bv_night_jpgSize)
                          : decode (BinaryData::bv_studio_jpg, BinaryData::bv_studio_jpgSize);
    }
};

TEST_P (FaceplatePicture, KnobCapsStandInTheirDarkSeatsAtTheTableCentres)
{
    const auto image = picture();
    ASSERT_TRUE (image.isValid());

    for (const auto& k : L::knobs)
    {
        SCOPED_TRACE (k.label);
        // The bright cut ring of the cap all the way round, and the darker seat just outside the cap.
        const auto cut = ring (image, k.centre, k.radius * 0.812f);
        const auto seat = ring (image, k.centre, k.radius * 1.05f);
        EXPECT_GT (cut.min, seat.max + 0.04f);
    }
}

TEST_P (FaceplatePicture, WellsMetersAndJewelSeatsSitUnderTheirWidgets)
{
    const auto image = picture();
    ASSERT_TRUE (image.isValid());

    // The middle of every edge of every well, 2.5 design pixels in, is dark glass: a box moved by
    // 3 pixels or more would find the bezel there.
    for (const auto& w : wellBoxes())
    {
        SCOPED_TRACE (w.name);
        const auto inset = 2.5f;
        // Points 2.5 in from each edge, at the middle of the other axis.
        const auto x0 = (float) w.box.x + inset, x1 = (float) w.box.right() - inset;
        const auto y0 = (float) w.box.y + inset, y1 = (float) w.box.bottom() - inset;
        const auto cx = w.box.centreX(), cy = w.box.centreY();
        for (const auto& p : { juce::Point<float> (cx, y0), { cx, y1 }, { x0, cy }, { x1, cy } })
            EXPECT_LT (luminance (image, p.x, p.y), 0.12f) << "at " << p.toString();
    }

    // The VU card is light paper inside the widget's 7-pixel frame band.
    const auto card = L::vuMeter;
    // Nine pixels in from two opposite corners, past the frame band, plus the centre of the card.
    for (const auto& p : { juce::Point<float> ((float) card.x + 9.0f, (float) card.y + 9.0f),
                           { (float) card.right() - 9.0f, (float) card.bottom() - 9.0f },
                           { card.centreX(), card.centreY() } })
        EXPECT_GT (luminance (image, p.x, p.y), 0.6f) << "VU card at " << p.toString();

    // Jewel sockets are dark, ringed by a brighter seat.
    for (const auto& j : { L::airJewel, L::tubeJewel })
    {
        // The socket centre must be dark, and some sample on a circle of radius 9.5 around it must
        // be bright.
        const L::Spot centre { j.centreX(), j.centreY() };
        EXPECT_LT (luminance (image, centre.x, centre.y), 0.12f);
        EXPECT_GT (ring (image, centre, 9.5f).max, 0.4f);
    }
}

// Names the instances Night and Studio instead of numbering them.
INSTANTIATE_TEST_SUITE_P (Themes, FaceplatePicture, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& theme) { return theme.param ? std::string ("Night") : std::string ("Studio"); });
