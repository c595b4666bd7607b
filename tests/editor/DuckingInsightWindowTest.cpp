// What the window tells about the ducking, in a real window: the key against the threshold, the cut
// of the band under the mouse, and the line that names the key or says why nothing ducks.

#include "EditorHarness.h"
#include "PixelProbe.h"
#include "editor/DisplayGeometry.h"
#include "editor/KeyScale.h"
#include "editor/KeyStatusLine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
using kv3test::EditorHarness;
using kv3test::pump;
using kv3test::ProcessorHarness;
using kv3::KeyScale;

constexpr double rate = 48000.0;
constexpr int block = 512;

int ignoreXError (Display*, XErrorEvent*) { return 0; } // no window manager: some property requests fail harmlessly

/** One block of a 60 Hz kick that sounds for the whole block, at a peak in dBFS. */
std::vector<float> kickBlock (float peakDb)
{
    return kv3test::sine (60.0, rate, block, std::pow (10.0f, peakDb / 20.0f));
}

const std::vector<float>& bassBlock()
{
    static const auto bass = kv3test::mix (kv3test::sine (55.0, rate, block, 0.3f), kv3test::sine (70.0, rate, block, 0.3f));
    return bass;
}

bool isAmber (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 140 && c.getBlue() < 120; }

int countPixels (const juce::Image& image, juce::Rectangle<int> area, bool (*test) (juce::Colour))
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

const juce::Rectangle<int> statusArea ((int) kv3::display::panelLeft + 50, kv3::KeyStatusLine::textTop,
                                       (int) kv3::display::panelWidth - 100, kv3::KeyStatusLine::textHeight);

struct DuckingWindow : testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
        XSetErrorHandler (ignoreXError);
    }

    static void show (EditorHarness& h)
    {
        h.editor->setTopLeftPosition (0, 0);
        h.editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        h.editor->setVisible (true);
        pump (50.0);
    }

    /** Moves the real mouse input of the window's peer to a point of the window. */
    static void moveMouse (EditorHarness& h, juce::Point<float> p)
    {
        // the X pointer goes there too: the server's own pointer events, which can arrive late (the window
        // was mapped under the pointer), then agree with this move
        juce::Desktop::getInstance().setMousePosition (h.editor->localPointToGlobal (p).roundToInt());
        h.editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys(),
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pump (40.0);
    }

    /** Plays the bass with a side-chain kick for a while, as the host and the window's timer do. */
    static void play (EditorHarness& h, float kickDb, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            h.run (bassBlock(), kickBlock (kickDb));
            pump (16.0);
        }
    }
};

TEST_F (DuckingWindow, KeyMarkerFollowsASideChainKickOnTheThresholdScale)
{
    EditorHarness h (1.0f, 1.0f, 2);
    h.set ("dyn_on", 1.0f);
    h.set ("dyn_thresh", -30.0f);
    show (h);

    play (h, -10.0f, 12);
    const auto& scale = h.editor->getKeyScale();
    EXPECT_NEAR (scale.levelDb(), -10.0f, 1.0f) << "the 150 Hz low-passed kick peak";
    EXPECT_FLOAT_EQ (scale.thresholdDb(), -30.0f);
    auto image = h.snapshot();
    kv3test::keepPicture (image, "key-scale-loud");
    const juce::Rectangle<int> overshoot ((int) KeyScale::barX, (int) KeyScale::yOfDb (-12.0f), (int) KeyScale::barWidth,
                                          (int) (KeyScale::yOfDb (-28.0f) - KeyScale::yOfDb (-12.0f)));
    EXPECT_GT (countPixels (image, overshoot, isAmber), overshoot.getWidth() * overshoot.getHeight() * 3 / 4)
        << "the key over the threshold is drawn in the ducking's amber";

    // a quieter kick: once the held peak has fallen back the bar sits under the threshold
    play (h, -45.0f, 90);
    EXPECT_NEAR (scale.levelDb(), -45.0f, 1.5f);
    EXPECT_NEAR (scale.peakDb(), -45.0f, 1.5f);
    image = h.snapshot();
    const juce::Rectangle<int> aboveThreshold ((int) KeyScale::barX, (int) KeyScale::topY, (int) KeyScale::barWidth,
                                               (int) (KeyScale::yOfDb (-32.0f) - KeyScale::topY));
    EXPECT_EQ (countPixels (image, aboveThreshold, isAmber), 0);
    const juce::Rectangle<int> keyBar ((int) KeyScale::barX, (int) KeyScale::yOfDb (-45.0f) + 1, (int) KeyScale::barWidth, 3);
    EXPECT_GT (countPixels (image, keyBar, kv3test::isCyan), 0) << "the bar still shows the quiet key";
}

TEST_F (DuckingWindow, TheCutOfTheBandUnderTheMouseIsReadOut)
{
    EditorHarness h (1.0f, 1.0f, 2);
    h.set ("dyn_on", 1.0f);
    h.set ("dyn_thresh", -30.0f);
    show (h);
    play (h, -10.0f, 12);

    const float band68 = kv3::display::xOfFrequency (h.processor.getDisplayFeed().bandFreqHz[1].get());
    moveMouse (h, { band68 + 6.0f, 200.0f });
    play (h, -10.0f, 4);
    const auto& readout = h.editor->getBandReadout();
    ASSERT_EQ (readout.hoveredBand(), 1);
    const float cut = readout.heldCutDb (1);
    EXPECT_GT (cut, 10.0f) << "a 60 Hz kick 20 dB over the threshold cuts the 68 Hz band deeply";
    // the peak of the recent cuts, held so that it can be read
    EXPECT_GE (cut, h.processor.getDisplayFeed().bandDuckDb[1].get());
    EXPECT_LE (cut, 24.0f);
    EXPECT_EQ (readout.text(), "68 Hz  -" + juce::String (cut, 1) + " dB");
    auto image = h.snapshot();
    kv3test::keepPicture (image, "band-readout");
    const auto bubble = juce::Rectangle<int> (60, 20).withCentre ({ juce::roundToInt (band68), 132 });
    EXPECT_GT (countPixels (image, bubble, isAmber), 20) << "the value is written in the window";

    // the kick is over and the band no longer cut, but the value stays long enough to be read
    play (h, -60.0f, 8);
    EXPECT_EQ (h.processor.getDisplayFeed().bandDuckDb[1].get(), 0.0f);
    EXPECT_EQ (readout.heldCutDb (1), cut);

    moveMouse (h, { band68, 400.0f }); // below the display
    EXPECT_EQ (readout.hoveredBand(), -1);
    h.editor->tick();
    image = h.snapshot();
    EXPECT_EQ (countPixels (image, bubble, isAmber), 0);

    // with ducking off there is no cut to read
    h.set ("dyn_on", 0.0f);
    moveMouse (h, { band68, 200.0f });
    play (h, -10.0f, 2);
    EXPECT_EQ (readout.hoveredBand(), -1);
}

TEST_F (DuckingWindow, MissingKeyLineComesAndGoesWithTheGroupsKick)
{
    EditorHarness bass (1.0f, 2.0f);
    bass.set ("dyn_on", 1.0f);
    show (bass);
    const auto playBass = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            bass.run (bassBlock());
            pump (16.0);
        }
    };

    playBass (4);
    const auto& status = bass.editor->getKeyStatusLine();
    EXPECT_TRUE (status.missing());
    EXPECT_EQ (status.text(), "No kick in group 2: put KV-3 on the kick track in group 2, or feed the side chain");
    auto image = bass.snapshot();
    kv3test::keepPicture (image, "missing-key");
    EXPECT_GT (countPixels (image, statusArea, isAmber), 100);

    {
        ProcessorHarness kick;
        kick.set ("role", 0.0f);
        kick.set ("group", 2.0f);
        kick.prepare();
        for (int i = 0; i < 6; ++i)
        {
            kick.run (kickBlock (-10.0f));
            bass.run (bassBlock());
            pump (16.0);
        }
        EXPECT_FALSE (status.missing());
        EXPECT_EQ (status.text(), "Key: 1 Kick instance in group 2");
        image = bass.snapshot();
        kv3test::keepPicture (image, "kick-present");
        EXPECT_EQ (countPixels (image, statusArea, isAmber), 0);

        // the host stops processing the kick track: after a few of its blocks it no longer counts
        playBass (20);
        EXPECT_TRUE (status.missing());
        EXPECT_GT (countPixels (bass.snapshot(), statusArea, isAmber), 100);

        kick.run (kickBlock (-10.0f));
        bass.run (bassBlock());
        pump (50.0);
        EXPECT_FALSE (status.missing()) << "it plays again";
    }
    playBass (2); // the Kick instance is gone
    EXPECT_TRUE (status.missing());

    bass.set ("dyn_on", 0.0f);
    playBass (2);
    EXPECT_TRUE (status.text().isEmpty()) << "no line while ducking is off";
}
} // namespace
