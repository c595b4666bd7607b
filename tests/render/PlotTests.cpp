/*
 * Renders report pictures and reads them back pixel by pixel. It uses the same plotlayout
 * functions the drawer uses to find the level, cut-heat, spectrum and caption areas, and matches
 * pixels against the drawing colours within a tolerance. The tests check four things: the bass
 * envelope dips on each demo beat while the band heat shows cuts only there, the spectrum peak of
 * a 60 Hz bass lands at 60 Hz, stdout shows the picture path relative to the working folder, and
 * odd stems get a caption note.
 */
#include "RenderHarness.h"

#include "PlotLayout.h"

using namespace kv3render_test;
namespace layout = kv3render::plotlayout;

namespace
{
// Colours are ARGB, but near compares only red, green and blue.
const juce::Colour processedBass { 0xFF00D4FF }, field { 0xFF101216 }, note { 0xFFFFD24A };

// Sum of the absolute RGB differences. With the default 40, red and green each off by 20 still
// match.
bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::Image loadPicture (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

/** The highest point of the processed bass envelope in the pixel column of time t, or -1. */
int envelopeTop (const juce::Image& picture, double t, double seconds)
{
    const auto area = layout::levelArea();
    const int x = juce::roundToInt (layout::xOfTime (area, t, seconds));
    // Scans from the top down, so the first match is the highest point. Because y grows downward,
    // a quieter bass gives a larger y.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (near (picture.getPixelAt (x, y), processedBass))
            return y;
    return -1;
}

juce::Colour heatAt (const juce::Image& picture, int band, double t, double seconds)
{
    // The cut area is split into 6 band rows, and the colour is sampled at the centre of the
    // band's row.
    const auto row = layout::cutRow (band, 6);
    return picture.getPixelAt (juce::roundToInt (layout::xOfTime (layout::cutArea(), t, seconds)), juce::roundToInt (row.getCentreY()));
}

int pixelsNear (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (picture.getPixelAt (x, y), colour) ? 1 : 0;
    return count;
}

/** The frequency of the column where the processed bass's spectrum peaks, read back from the picture. */
double spectrumPeakHz (const juce::Image& picture)
{
    // Each column is scanned only above the best y found so far, so a later column wins only if it
    // is strictly higher, and ties keep the leftmost column.
    const auto area = layout::spectrumArea();
    int bestX = -1, bestY = area.getBottom();
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < bestY; ++y)
            if (near (picture.getPixelAt (x, y), processedBass))
            {
                bestX = x;
                bestY = y;
                break;
            }
    // Maps the column centre onto a log axis that starts at 20 Hz and spans a factor of 100. The
    // left edge gives about 20 Hz, mid-width gives 200 Hz and the right edge gives 2 kHz. With no
    // match, bestX is -1 and the result falls below 20 Hz.
    return 20.0 * std::pow (100.0, (bestX + 0.5 - area.getX()) / area.getWidth());
}

void expectPictureSize (const juce::Image& picture)
{
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), layout::width);
    EXPECT_EQ (picture.getHeight(), layout::height);
}
} // namespace

TEST_F (RenderTest, DemoLearnsFirstAndItsPictureShowsTheBassDippingOnEveryBeat)
{
    // The relative "demo" resolves inside the test folder, because render runs the tool with that
    // folder as its working directory.
    const auto run = render ({ "--out-dir", "demo", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();
    EXPECT_TRUE ((bool) r["learn"]["ran"]);
    EXPECT_TRUE ((bool) r["learn"]["bass_completed"]);
    EXPECT_TRUE ((bool) r["learned"]["bass"]["agLearned"]);
    // 150 Hz is the value left when no learn pass runs, as the next test shows.
    EXPECT_NE ((double) r["learned"]["kick"]["detectHz"], 150.0);
    EXPECT_EQ (r["outputs"]["picture"].toString(), file ("demo/report.png").getFullPathName());

    const auto picture = loadPicture (file ("demo/report.png"));
    expectPictureSize (picture);
    const double seconds = r["seconds"];
    // the demo's kicks fall on every half second; the 68 Hz band carries the first bass note and the kick
    for (double beat = 1.0; beat < seconds - 0.5; beat += 0.5)
    {
        // Samples 60 ms after the beat and 350 ms after it. A dip shows as an envelope top more
        // than 8 pixels lower on the beat.
        const int onTheBeat = envelopeTop (picture, beat + 0.06, seconds), between = envelopeTop (picture, beat + 0.35, seconds);
        ASSERT_GE (onTheBeat, 0) << "processed bass drawn at " << beat;
        ASSERT_GE (between, 0) << "processed bass drawn at " << beat + 0.35;
        EXPECT_GT (onTheBeat, between + 8) << "the processed bass dips at the beat at " << beat << " s";

        // Band 1 is the second heat row. A cut shows as colour, while no cut leaves the row in the
        // background colour.
        EXPECT_FALSE (near (heatAt (picture, 1, beat + 0.06, seconds), field, 30)) << "a cut at the beat at " << beat << " s";
        EXPECT_TRUE (near (heatAt (picture, 1, beat + 0.35, seconds), field, 30)) << "no cut between beats, at " << beat + 0.35 << " s";
    }
    EXPECT_EQ (pixelsNear (picture, layout::captionPanel(), note), 0) << "a complete demo needs no note";
}

TEST_F (RenderTest, DemoWithoutLearningKeepsTheDefaultLearnedValues)
{
    const auto run = render ({ "--out-dir", "demo", "--no-learn", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();
    EXPECT_FALSE ((bool) r["learn"]["ran"]);
    EXPECT_DOUBLE_EQ ((double) r["learned"]["kick"]["detectHz"], 150.0);
    EXPECT_FALSE ((bool) r["learned"]["bass"]["agLearned"]);
    EXPECT_TRUE (file ("demo/report.png").existsAsFile());
}

TEST_F (RenderTest, PlotOptionWritesThePictureForStemsAndTheTextShowsRelativePaths)
{
    const auto kick = writeAudio ("kick.wav", { kv3test::kickTrain (60.0, sampleRate, 44100, 22050, 0.8f) });
    const auto bass = writeAudio ("bass.wav", { kv3test::sine (60.0, sampleRate, 44100, 0.4f) });
    // The "pictures" folder does not exist beforehand, and the relative path lands in the test
    // folder.
    const auto run = render ({ "--bass", bass, "--kick", kick, "--out", path ("out.wav"), "--plot", "pictures/ducking.png",
                               "--set", "dyn_on=1", "--set", "dyn_thresh=-30" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto picture = loadPicture (file ("pictures/ducking.png"));
    expectPictureSize (picture);
    // Within 0.15 octave of 60 Hz, which is about 54 to 67 Hz.
    EXPECT_NEAR (std::log2 (spectrumPeakHz (picture) / 60.0), 0.0, 0.15) << "the 60 Hz bass peaks at 60 Hz on the log axis";
    EXPECT_TRUE (juce::String (run.out).contains ("picture    pictures/ducking.png\n")) << run.out;
    // No absolute path at all may appear in the text, not just in the picture line.
    EXPECT_FALSE (juce::String (run.out).contains (dir.getFullPathName())) << run.out;
}

namespace
{
struct OddStem
{
    const char* name;
    int length;
    float amplitude;
};

void PrintTo (const OddStem& c, std::ostream* os) { *os << c.name; }

class OddStems : public RenderTest, public ::testing::WithParamInterface<OddStem>
{
};
} // namespace

TEST_P (OddStems, StillGiveAPictureWithANote)
{
    const auto& c = GetParam();
    const auto bass = writeAudio ("bass.wav", { kv3test::sine (60.0, sampleRate, c.length, c.amplitude) });
    const auto kick = writeAudio ("kick.wav", { kv3test::kickTrain (60.0, sampleRate, c.length, 22050, 0.8f) });
    const auto run = render ({ "--bass", bass, "--kick", kick, "--out", path ("out.wav"), "--plot", path ("picture.png"),
                               "--set", "dyn_on=1" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto picture = loadPicture (file ("picture.png"));
    expectPictureSize (picture);
    // More than 20 note-coloured pixels counts as a drawn note, whereas the complete demo must
    // show none.
    EXPECT_GT (pixelsNear (picture, layout::captionPanel(), note), 20) << "a note says what cannot be shown";
}

// Covers a silent bass and stems of five samples and one sample.
INSTANTIATE_TEST_SUITE_P (Cases, OddStems,
                          ::testing::Values (OddStem { "SilentBass", 44100, 0.0f }, OddStem { "FiveSamples", 5, 0.4f },
                                             OddStem { "OneSample", 1, 0.4f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
