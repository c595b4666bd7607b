#include "PixelProbe.h"
#include "CurveFixture.h"
#include "editor/DisplayGeometry.h"
#include "editor/DisplayPanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace kv3;

CurveInputs preparedInputs() { return kv3test::preparedCurveInputs(); }

/** A spectrum with one line of the given magnitude at a frequency (bin k at k * rate / 4096). */
std::vector<float> lineSpectrum (double rate, float hz, float magnitude)
{
    std::vector<float> bins (2048, 0.0f);
    const auto centre = (size_t) std::lround (hz * 4096.0 / rate);
    for (size_t k = centre - 2; k <= centre + 2; ++k)
        bins[k] = magnitude;
    return bins;
}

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
    const float y = display::yOfResponseDb (model.responseDbAt (2000.0f));
    EXPECT_TRUE (kv3test::isOrange (image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y))));
    EXPECT_LT (y, display::yOfResponseDb (10.0f)); // well above the 0 dB line
}

TEST_F (Panel, OutputSpectrumPeaksAtItsFrequencyAndLevel)
{
    const auto in = preparedInputs();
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
    EXPECT_GT (image.getPixelAt (x, peakRow + 3).getBrightness(), 0.35f);
    EXPECT_LT (brightest (x - 60), 0.3f); // far from the line the spectrum lies at the floor
}

TEST_F (Panel, SpectraOfAnyLengthStayInsideThePanel)
{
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

    juce::Path empty;
    panel.buildSpectrumLine (empty, 48000.0, {});
    EXPECT_TRUE (empty.isEmpty());
}

TEST_F (Panel, NoSampleRateYetMapsLike44100)
{
    const auto bins = lineSpectrum (44100.0, 300.0f, 0.2f);
    juce::Path unprepared, at44100;
    panel.buildSpectrumLine (unprepared, 0.0, { bins.data(), (int) bins.size() });
    panel.buildSpectrumLine (at44100, 44100.0, { bins.data(), (int) bins.size() });
    EXPECT_TRUE (unprepared == at44100);
}

TEST_F (Panel, EmptyAndSilentSpectraLeaveTheUpperPanelUntouched)
{
    const std::vector<float> silent (2048, 0.0f);
    const auto without = paint (preparedInputs());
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
    for (const auto& step : { Step { low, 0.0f, true }, Step { low, 0.0f, false }, Step { high, 0.0f, true },
                              Step { high, 0.0f, false }, Step { high, 12.0f, true }, Step { high, 12.0f, false },
                              Step { low, 12.0f, true } })
    {
        in.gravity = step.gravity;
        curve.update (in);
        EXPECT_EQ (panel.update (rate, { step.spectrum.data(), 2048 }, {}, curve), step.redraws)
            << (&step.spectrum == &low ? "low" : "high") << " at gravity " << step.gravity;
        juce::Graphics g (window);
        panel.paintLive (g);
    }

    // another response with the same inputs is drawn for what it is, not for what the panel drew last
    ResponseCurve flat;
    flat.update (preparedInputs());
    EXPECT_TRUE (panel.update (rate, { low.data(), 2048 }, {}, flat));
}
} // namespace
