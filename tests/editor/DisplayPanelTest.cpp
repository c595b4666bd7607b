/*
 * Tests DisplayPanel by painting it over a blank window image with a ResponseCurve built from
 * inputs prepared at 48 kHz, then probing pixels at the places that the display geometry functions
 * map frequencies and levels to. Other tests call buildSpectrumLine directly to check the path's
 * bounds for spectra of odd lengths and for a sample rate of zero. The last tests drive update,
 * changedArea and paintLive over moving frames. They compare a panel mended only where it changed,
 * a fresh panel drawn whole, and a window image painted under a clip through CopyingRenderer.
 * Every test calls update before painting, and update's return value says whether anything must be
 * redrawn.
 */
#include "PixelProbe.h"
#include "CurveFixture.h"
#include "editor/DisplayGeometry.h"
#include "editor/DisplayPanel.h"
#include "look/CopyingRenderer.h"
#include "support/WidePixelImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace kv3;

CurveInputs preparedInputs() { return kv3test::preparedCurveInputs(); }

/** A spectrum with one line of the given magnitude at a frequency (bin k at k * rate / 4096). */
std::vector<float> lineSpectrum (double rate, float hz, float magnitude)
{
    std::vector<float> bins (2048, 0.0f);
    // The centre bin is the frequency rounded to the nearest bin, for example 1000 Hz at 48000
    // gives 85.33, so bin 85 and bins 83 to 87 get the magnitude. The loop writes from centre - 2
    // to centre + 2 unchecked, so the frequency must sit at least two bins above zero and below
    // bin 2045.
    const auto centre = (size_t) std::lround (hz * 4096.0 / rate);
    for (size_t k = centre - 2; k <= centre + 2; ++k)
        bins[k] = magnitude;
    return bins;
}

// The fixture keeps one DisplayPanel for the whole test, while each paint call makes a fresh image
// and a fresh curve.
struct Panel : testing::Test
{
    juce::Image paint (const CurveInputs& in, SpectrumView input = {}, SpectrumView output = {})
    {
        auto image = kv3test::blankWindowImage (juce::Colour (0xFF0C0D10u));
        ResponseCurve curve;
        curve.update (in);
        juce::Graphics g (image);
        panel.paint (g, in.sampleRate, input, output, curve);
        return image;
    }

    DisplayPanel panel;
};

TEST_F (Panel, FlatCurveLiesOnTheHighlightedGridLine)
{
    const auto image = paint (preparedInputs());
    kv3test::keepPicture (image, "display-flat");
    // The flat curve's row comes from the spectrum scale at -45 dB. The probes four rows above and
    // below must not be orange, which proves the curve is a thin line on that row and not a wide
    // band.
    const int lineRow = juce::roundToInt (display::yOfSpectrumDb (-45.0f));
    for (int x : { 250, 350, 450, 550, 640 })
    {
        EXPECT_TRUE (kv3test::isOrange (image.getPixelAt (x, lineRow))) << x << " " << image.getPixelAt (x, lineRow).toString();
        EXPECT_FALSE (kv3test::isOrange (image.getPixelAt (x, lineRow - 4)));
        EXPECT_FALSE (kv3test::isOrange (image.getPixelAt (x, lineRow + 4)));
    }
}

TEST_F (Panel, PivotMarkerSitsOnTheCurveAtThePivot)
{
    auto in = preparedInputs();
    in.pivot = 200.0f;
    const auto image = paint (in);
    // With gravity left at its prepared value the curve is expected at 0 dB, so the marker's
    // centre is looked for where 200 Hz meets the 0 dB row of the response scale.
    const auto centre = image.getPixelAt (juce::roundToInt (display::xOfFrequency (200.0f)),
                                          juce::roundToInt (display::yOfResponseDb (0.0f)));
    EXPECT_TRUE (kv3test::isCyan (centre)) << centre.toString();
}

TEST_F (Panel, TiltedCurveIsDrawnWhereTheResponseMapsIt)
{
    auto in = preparedInputs();
    in.gravity = 24.0f;
    const auto image = paint (in);
    ResponseCurve model;
    model.update (in);
    const float x = display::xOfFrequency (2000.0f);
    // The expected point comes from a second ResponseCurve fed the same inputs, so this test
    // relies on update giving the same response for equal inputs.
    const float y = display::yOfResponseDb (model.responseDbAt (2000.0f));
    EXPECT_TRUE (kv3test::isOrange (image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y))));
    EXPECT_LT (y, display::yOfResponseDb (10.0f)); // well above the 0 dB line
}

TEST_F (Panel, OutputSpectrumPeaksAtItsFrequencyAndLevel)
{
    const auto in = preparedInputs();
    // A magnitude of 0.5 is 20 * log10(0.5), about -6.02 dB, which rounds to the row of -6 dB.
    const auto bins = lineSpectrum (in.sampleRate, 1000.0f, 0.5f); // -6 dB
    const auto image = paint (in, {}, { bins.data(), (int) bins.size() });
    kv3test::keepPicture (image, "display-spectrum");
    const int x = juce::roundToInt (display::xOfFrequency (1000.0f));
    const int peakRow = juce::roundToInt (display::yOfSpectrumDb (-6.0f));
    const auto brightest = [&] (int column)
    {
        float best = 0.0f;
        for (int y = 100; y < 200; ++y)
            best = std::max (best, image.getPixelAt (column, y).getBrightness());
        return best;
    };
    // The probe sits three rows below the peak row. Sixty pixels to the left, every row from 100
    // to 199 must stay dim.
    EXPECT_GT (image.getPixelAt (x, peakRow + 3).getBrightness(), 0.35f);
    EXPECT_LT (brightest (x - 60), 0.3f); // far from the line the spectrum lies at the floor
}

TEST_F (Panel, SpectraOfAnyLengthStayInsideThePanel)
{
    // The lengths and levels cover more bins than 2048, a level of 4 (about +12 dB, above the top
    // of the scale), silence, one bin and two bins. In each case the path must span exactly
    // panelLeft to panelRight and stay between the 0 dB row and panelBottom.
    const std::vector<float> loud (5000, 4.0f), silent (2048, 0.0f), single (1, 0.3f), pair { 0.1f, 0.2f };
    for (const auto* bins : { &loud, &silent, &single, &pair })
    {
        juce::Path line;
        panel.buildSpectrumLine (line, 48000.0, { bins->data(), (int) bins->size() });
        const auto bounds = line.getBounds();
        EXPECT_FLOAT_EQ (bounds.getX(), display::panelLeft);
        EXPECT_FLOAT_EQ (bounds.getRight(), display::panelRight);
        EXPECT_GE (bounds.getY(), display::yOfSpectrumDb (0.0f));
        EXPECT_LE (bounds.getBottom(), display::panelBottom);
    }

    // An empty view gives an empty path, not a flat line at the floor.
    juce::Path empty;
    panel.buildSpectrumLine (empty, 48000.0, {});
    EXPECT_TRUE (empty.isEmpty());
}

TEST_F (Panel, NoSampleRateYetMapsLike44100)
{
    const auto bins = lineSpectrum (44100.0, 300.0f, 0.2f);
    juce::Path unprepared, at44100;
    // A rate of 0 stands for an unprepared processor. The path must be identical to the one built
    // at 44100 Hz, so the rate falls back to 44100 instead of dividing by zero.
    panel.buildSpectrumLine (unprepared, 0.0, { bins.data(), (int) bins.size() });
    panel.buildSpectrumLine (at44100, 44100.0, { bins.data(), (int) bins.size() });
    EXPECT_TRUE (unprepared == at44100);
}

TEST_F (Panel, EmptyAndSilentSpectraLeaveTheUpperPanelUntouched)
{
    const std::vector<float> silent (2048, 0.0f);
    const auto without = paint (preparedInputs());
    // Silent spectra must leave every sampled pixel exactly as it is with no spectrum at all.
    // ASSERT_EQ stops at the first mismatch, so one bad pixel does not flood the log.
    const auto withSilence = paint (preparedInputs(), { silent.data(), 2048 }, { silent.data(), 2048 });
    for (int y = 95; y < 300; y += 3)
        for (int x = 80; x < 640; x += 5)
            ASSERT_EQ (without.getPixelAt (x, y).getARGB(), withSilence.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST_F (Panel, DrawingFollowsEachNewSpectrumAndResponseAndIsKeptWhileTheyStay)
{
    const double rate = 48000.0;
    const auto low = lineSpectrum (rate, 60.0f, 0.5f), high = lineSpectrum (rate, 400.0f, 0.5f);
    auto in = preparedInputs();
    ResponseCurve curve;
    curve.update (in);
    auto window = kv3test::blankWindowImage (juce::Colour (0xFF0C0D10u));
    struct Step
    {
        const std::vector<float>& spectrum;
        float gravity;
        bool redraws;
    };
    // The steps alternate between a change and a repeat: a new spectrum, the same one, a new one,
    // the same one, a new gravity, the same gravity, then both changed. update must return true
    // only on the changes.
    for (const auto& step : { Step { low, 0.0f, true }, Step { low, 0.0f, false }, Step { high, 0.0f, true },
                              Step { high, 0.0f, false }, Step { high, 12.0f, true }, Step { high, 12.0f, false },
                              Step { low, 12.0f, true } })
    {
        in.gravity = step.gravity;
        curve.update (in);
        EXPECT_EQ (panel.update (rate, { step.spectrum.data(), 2048 }, {}, curve), step.redraws)
            << (&step.spectrum == &low ? "low" : "high") << " at gravity " << step.gravity;
        juce::Graphics g (window);
        // paintLive runs after each step, as the window paints after each update.
        panel.paintLive (g);
    }

    // another response with the same inputs is drawn for what it is, not for what the panel drew last
    ResponseCurve flat;
    // The last step drew the low line at gravity 12, and this curve is built from the prepared
    // inputs.
    flat.update (preparedInputs());
    EXPECT_TRUE (panel.update (rate, { low.data(), 2048 }, {}, flat));
}

/** A backdrop as the editor caches it: opaque, at the pixel size of the window on screen. */
juce::Image backdropAt (float scale)
{
    // The image is the design size scaled and rounded, for example 1473 x 780 at scale 1.5.
    juce::Image image (juce::Image::RGB, juce::roundToInt (982 * scale), juce::roundToInt (520 * scale), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF0C0D10u));
    // The fill comes before the transform, so the whole image is covered, and the backdrop is then
    // drawn in design units.
    g.addTransform (juce::AffineTransform::scale (scale));
    DisplayPanel::paintBackdrop (g);
    return image;
}

juce::Image paintAt (DisplayPanel& panel, const juce::Image& backdrop, float scale)
{
    // The image is cleared and has the backdrop's pixel size. Only the scale is applied here, and
    // the backdrop image is handed to paintLive.
    juce::Image image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    panel.paintLive (g, &backdrop);
    return image;
}

/** Paints what changed into a window's pixels as the window's peer does: the area cleared, then
    painted under a clip of it through the renderer the window makes. */
void paintChangeInto (juce::Image& window, DisplayPanel& panel, const juce::Image& backdrop, float scale)
{
    juce::RectangleList<int> clip;
    // Each changed rectangle is in design units. It is scaled and then rounded outward to whole
    // pixels, so fractional edges at scales such as 0.75 or 1.25 are still covered.
    for (const auto area : panel.changedArea())
        clip.add ((area.toFloat() * scale).getSmallestIntegerContainer());
    // The marked pixels are cleared first, so a paint that does not cover them shows up as a
    // difference.
    for (const auto area : clip)
        window.clear (area);
    kv3::CopyingRenderer context (window, {}, clip);
    context.addTransform (juce::AffineTransform::scale (scale));
    juce::Graphics g (context);
    panel.paintLive (g, &backdrop);
}

/** Pixels whose colours differ, their opacity aside. */
int differingColours (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            count += (first.getPixelColour (x, y).getARGB() & 0xFFFFFFu) != (second.getPixelColour (x, y).getARGB() & 0xFFFFFFu) ? 1 : 0;
    return count;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            count += std::memcmp (first.getPixelPointer (x, y), second.getPixelPointer (x, y), (size_t) first.pixelStride) != 0 ? 1 : 0;
    return count;
}

/** Frames that move as playing audio moves them: noisy spectra, a line sweeping, a spectrum that
    comes and goes, the curve bending and its pivot moving, and frames where only one of them moves. */
struct MovingFrames
{
    void next (int frame)
    {
        // The input stays the same on frames 3, 7 and 11. Otherwise it is noise up to 0.02 plus a
        // spike of 0.5 on every 97th bin.
        if (frame % 4 != 3) // every fourth frame the input stays
            for (size_t k = 0; k < input.size(); ++k)
                input[k] = 0.02f * random.nextFloat() + (k % 97 == 0 ? 0.5f : 0.0f);
        std::fill (output.begin(), output.end(), 0.0f);
        // The output line is six bins starting at 40 + 37 * frame, so frame 13 covers bins 521 to
        // 526, well inside 2048.
        const auto centre = (size_t) (40 + 37 * frame);
        for (size_t k = centre; k < centre + 6; ++k)
            output[k] = 0.6f;
        // The output spectrum is hidden on frames 2, 7 and 12, and the curve is re-rolled on
        // frames 0, 3, 6, 9 and 12.
        outputShown = frame % 5 != 2;
        if (frame % 3 == 0)
        {
            curveInputs.gravity = 24.0f * random.nextFloat() - 12.0f;
            curveInputs.pivot = 60.0f + 400.0f * random.nextFloat();
            curveInputs.bandDuckDb[2] = -9.0f * random.nextFloat();
        }
        curve.update (curveInputs);
    }

    // update is const and next runs once per frame, so every panel updated within one frame
    // receives identical data.
    bool update (DisplayPanel& panel) const
    {
        return panel.update (48000.0, { input.data(), 2048 }, outputShown ? SpectrumView { output.data(), 2048 } : SpectrumView {}, curve);
    }

    // The fixed seed makes the frame sequence the same for every scale.
    juce::Random random { 11 };
    std::vector<float> input = std::vector<float> (2048, 0.0f), output = std::vector<float> (2048, 0.0f);
    bool outputShown = true;
    CurveInputs curveInputs = preparedInputs();
    ResponseCurve curve;
};

TEST (PanelLayer, MendedWhereThePictureChangedItMatchesALayerDrawnWholeAtEverySize)
{
    for (const float scale : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const auto backdrop = backdropAt (scale);
        DisplayPanel mended, windowed;
        // the window's pixels ARGB, as on Linux, or RGB four bytes apart, as on Windows on a 32-bit display
        const bool wide = scale == 1.0f || scale == 1.5f;
        auto window = wide ? kv3test::wideRgbImage (backdrop.getWidth(), backdrop.getHeight())
                           : juce::Image (juce::Image::ARGB, backdrop.getWidth(), backdrop.getHeight(), true);
        MovingFrames frames;
        for (int frame = 0; frame < 14; ++frame)
        {
            frames.next (frame);
            frames.update (mended);
            const auto drawn = paintAt (mended, backdrop, scale);
            // A new panel has drawn nothing, so its picture is drawn whole. The mended panel must
            // match it byte for byte.
            DisplayPanel whole;
            frames.update (whole);
            const auto wholeDrawing = paintAt (whole, backdrop, scale);
            ASSERT_EQ (differingPixels (drawn, wholeDrawing), 0) << "at " << scale << ", frame " << frame;
            // worked out straight into a window's pixels where they changed
            frames.update (windowed);
            paintChangeInto (window, windowed, backdrop, scale);
            ASSERT_EQ (differingColours (window, wholeDrawing), 0) << "in a window at " << scale << ", frame " << frame;
        }
        // a painting that cannot go straight into the window's pixels brings the layer up to date
        ASSERT_EQ (differingPixels (paintAt (windowed, backdrop, scale), paintAt (mended, backdrop, scale)), 0) << "at " << scale;
    }
}

TEST (PanelLayer, ASmallChangeMarksASmallAreaAndNoChangeNone)
{
    auto in = preparedInputs();
    ResponseCurve curve;
    curve.update (in);
    DisplayPanel panel;
    auto bins = lineSpectrum (48000.0, 1000.0f, 0.5f);
    ASSERT_TRUE (panel.update (48000.0, { bins.data(), 2048 }, {}, curve));
    // The panel's area is rounded outward to whole pixels. On the first update, changedArea must
    // cover exactly this area.
    const auto well = DisplayPanel::area().getSmallestIntegerContainer();
    EXPECT_EQ (panel.changedArea().getBounds(), well) << "the first picture is all new";
    // The first picture is painted before the next update, as a window would paint it.
    paintAt (panel, backdropAt (1.0f), 1.0f);

    // At 1100 Hz the centre is bin 94 (bins 92 to 96), against bin 85 (bins 83 to 87) before.
    bins = lineSpectrum (48000.0, 1100.0f, 0.5f); // the line moves a little
    ASSERT_TRUE (panel.update (48000.0, { bins.data(), 2048 }, {}, curve));
    double marked = 0;
    for (const auto r : panel.changedArea())
        marked += r.getWidth() * r.getHeight();
    // The marked rectangles must add up to less than a quarter of the panel's pixels.
    EXPECT_LT (marked, 0.25 * well.getWidth() * well.getHeight());
    // 1050 Hz lies between the old line and the new one, so the pixel there at row 120 must be
    // marked.
    EXPECT_TRUE (panel.changedArea().containsRectangle ({ juce::roundToInt (display::xOfFrequency (1050.0f)), 120, 1, 1 }));

    // The same spectrum and curve again return false and leave nothing marked.
    EXPECT_FALSE (panel.update (48000.0, { bins.data(), 2048 }, {}, curve));
    EXPECT_TRUE (panel.changedArea().isEmpty());
}
} // namespace

