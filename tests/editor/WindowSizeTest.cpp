// The window's size: the size menu, the state that keeps it, the user's default for new windows,
// and painting at the size on screen.

#include "EditorHarness.h"
#include "PixelProbe.h"
#include "editor/WindowSize.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using kv3test::EditorHarness;
namespace size = kv3::windowSize;

/** Each test starts without a settings file: new windows open at 100 %. */
struct WindowSize : testing::Test
{
    // New windows read their default size from this file, so removing it around each test keeps
    // one test's size choice from opening the next test's windows at another size.
    void SetUp() override { size::settingsFile().deleteFile(); }
    void TearDown() override { size::settingsFile().deleteFile(); }

    // The face's transform is a uniform scale, so its first matrix entry is the factor the window
    // applies to the design-sized face.
    static float faceScale (KV3AudioProcessorEditor& editor) { return editor.getFace().getTransform().mat00; }

    static juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The state with its window-size attribute replaced (empty text: removed). */
    static juce::MemoryBlock withScaleAttribute (const juce::MemoryBlock& state, const juce::String& text)
    {
        // Removing the attribute before setting it leaves at most one windowScale attribute,
        // whatever the input state held.
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        xml->removeAttribute ("windowScale");
        if (text.isNotEmpty())
            xml->setAttribute ("windowScale", text);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }
};

TEST_F (WindowSize, SizeMenuOffersFiveSizesAndEachSetsTheWholeWindow)
{
    EditorHarness h;
    auto& button = h.find<KV3SizeButton> ("size");
    // The menu's item IDs are the percentages themselves, which is why handleMenuResult is handed
    // a percent below.
    const auto menu = button.createMenu();
    std::vector<int> offered;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        offered.push_back (it.getItem().itemID);
    EXPECT_EQ (offered, (std::vector<int> { 75, 100, 125, 150, 200 }));

    struct Case
    {
        int percent, width, height;
    };
    // Each size is 982 × 520 times the percent, rounded to the nearest pixel: 75 % gives 736.5 →
    // 737 by 390, and 125 % gives 1227.5 → 1228 by 650. 100 % comes last, so the loop leaves the
    // window at its design size.
    for (const auto& c : { Case { 75, 737, 390 }, Case { 125, 1228, 650 }, Case { 150, 1473, 780 }, Case { 200, 1964, 1040 },
                           Case { 100, 982, 520 } })
    {
        KV3SizeButton::handleMenuResult (&button, c.percent);
        EXPECT_EQ (h.editor->getBounds(), juce::Rectangle<int> (c.width, c.height)) << c.percent;
        EXPECT_NEAR (faceScale (*h.editor), (float) c.width / 982.0f, 1e-6f) << "one transform scales the face";
        EXPECT_EQ (h.editor->getFace().getBounds(), juce::Rectangle<int> (982, 520)) << "the face keeps its design units";
        // Child components keep their design-unit bounds at every size, because only the face's
        // transform changes.
        EXPECT_EQ (h.knob ("gravity").getBounds(), juce::Rectangle<int> (266, 353, 100, 100));
        EXPECT_FLOAT_EQ (h.processor.getWindowScale(), (float) c.percent / 100.0f);
        // Each choice is also written to the settings file as the default for new windows.
        EXPECT_FLOAT_EQ (size::loadDefaultScale(), (float) c.percent / 100.0f) << "the last choice is the default";
        EXPECT_TRUE (button.createMenu().containsAnyActiveItems());
    }
    KV3SizeButton::handleMenuResult (&button, 0); // a dismissed menu changes nothing
    EXPECT_EQ (h.editor->getWidth(), 982);
}

TEST_F (WindowSize, SavedWithTheStateAndOldStatesOpenAt100)
{
    EditorHarness h;
    h.editor->setWindowScale (1.5f);
    const auto saved = stateOf (h.processor);
    size::saveDefaultScale (1.25f); // another window was sized since

    struct Case
    {
        const char* attribute; // empty: a state saved before the window could be sized
        int expectedWidth;
    };
    // An attribute that is missing, unparsable or out of range like 7 opens at 100 %, not at the
    // 125 % user default saved just before. A valid value such as 0.75 opens at its own width.
    for (const auto& c : { Case { "1.5", 1473 }, Case { "", 982 }, Case { "abc", 982 }, Case { "7", 982 }, Case { "0.75", 737 } })
    {
        EditorHarness reopened;
        // The harness's editor is dropped so that the state is loaded before open() builds a new
        // editor that reads it.
        reopened.editor.reset();
        const auto state = withScaleAttribute (saved, c.attribute);
        reopened.processor.setStateInformation (state.getData(), (int) state.getSize());
        reopened.open();
        EXPECT_EQ (reopened.editor->getWidth(), c.expectedWidth) << c.attribute;
        // Saving the same processor twice must give the same bytes.
        EXPECT_EQ (stateOf (reopened.processor), stateOf (reopened.processor)) << "saving is stable";
    }

    // the same state loads its parameters and learned values as before the field existed
    kv3test::ProcessorHarness withField, without;
    const auto old = withScaleAttribute (saved, {});
    withField.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    without.processor.setStateInformation (old.getData(), (int) old.getSize());
    // Both states are compared with the attribute stripped, so only the parameters and learned
    // values have to match.
    EXPECT_EQ (withScaleAttribute (stateOf (withField.processor), {}), withScaleAttribute (stateOf (without.processor), {}));
}

TEST_F (WindowSize, NewInstancesOpenAtTheLastChosenSizeAndAnUnreadableFileIsIgnored)
{
    {
        kv3test::ProcessorHarness fresh;
        // A processor that never had an editor open writes no windowScale attribute.
        EXPECT_FALSE (stateOf (fresh.processor).toString().contains ("windowScale")) << "no field until a window opened";
    }
    {
        EditorHarness first;
        // Each inner scope ends its harness, so the second harness is a new instance that learns
        // the size only from the settings file.
        KV3SizeButton::handleMenuResult (&first.find<KV3SizeButton> ("size"), 125);
    }
    EditorHarness second;
    EXPECT_EQ (second.editor->getWidth(), 1228);

    struct Case
    {
        const char* contents;
        int expectedWidth;
    };
    // An unreadable file, an empty file and an out-of-range value of 9 all fall back to 100 %. A
    // valid value of 2 opens 1964 px wide.
    for (const auto& c : { Case { "\x01\x02 not a settings file", 982 }, Case { "", 982 },
                           Case { "<PROPERTIES><VALUE name=\"windowScale\" val=\"9\"/></PROPERTIES>", 982 },
                           Case { "<PROPERTIES><VALUE name=\"windowScale\" val=\"2\"/></PROPERTIES>", 1964 } })
    {
        // ASSERT stops the test if the file cannot be written, since each expectation after it
        // depends on the file's contents.
        ASSERT_TRUE (size::settingsFile().replaceWithText (c.contents));
        EditorHarness h;
        EXPECT_EQ (h.editor->getWidth(), c.expectedWidth) << c.contents;
    }
}

/** Distinct colours and strong steps between neighbours in an area of the window. */
struct Detail
{
    // colours counts the unique ARGB values in the area. sharpSteps counts the pixels whose
    // brightness differs by more than 0.25 from their right-hand neighbour.
    size_t colours = 0;
    int sharpSteps = 0;
};

Detail detailIn (const juce::Image& image, juce::Rectangle<int> area)
{
    Detail d;
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y), right = image.getPixelAt (x + 1, y);
            colours.insert (c.getARGB());
            d.sharpSteps += std::abs (c.getBrightness() - right.getBrightness()) > 0.25f ? 1 : 0;
        }
    d.colours = colours.size();
    return d;
}

// Stands for a window drawn at 100 % and then scaled up 2×. Low quality stretches each pixel into
// a block, and high quality blurs the edges.
juce::Image upscaled (const juce::Image& image, juce::Graphics::ResamplingQuality quality)
{
    juce::Image big (juce::Image::ARGB, image.getWidth() * 2, image.getHeight() * 2, true);
    juce::Graphics g (big);
    g.setImageResamplingQuality (quality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (2.0f));
    return big;
}

TEST_F (WindowSize, TwoHundredPercentIsDrawnAtItsSizeNotStretched)
{
    EditorHarness h;
    // Feeds half a second of 70 Hz sine (24000 samples at 48 kHz) through the processor before
    // either snapshot.
    h.run (kv3test::sine (70.0, 48000.0, 24000, 0.4f));
    const auto small = h.snapshot();
    h.editor->setWindowScale (2.0f);
    const auto large = h.snapshot();
    ASSERT_EQ (large.getWidth(), 1964);
    EXPECT_EQ (h.editor->getBackgroundPixelBounds(), juce::Rectangle<int> (1964, 1040)) << "the artwork redrawn for the size";
    kv3test::keepPicture (large, "editor-200");

    // the title and maker's name, the gravity knob's arcs and caption, the display's labels
    for (const auto area : { juce::Rectangle<int> (20, 8, 160, 50), juce::Rectangle<int> (260, 348, 112, 130),
                             juce::Rectangle<int> (24, 280, 300, 24) })
    {
        // The areas are given in design units, so doubling them picks out the same features in the
        // 200 % image and in the upscaled copies.
        const auto sharp = detailIn (large, area * 2);
        const auto stretched = detailIn (upscaled (small, juce::Graphics::lowResamplingQuality), area * 2);
        const auto smoothed = detailIn (upscaled (small, juce::Graphics::highResamplingQuality), area * 2);
        // Drawing at the full size must give over a quarter more colours than pixel stretching,
        // which adds no new colours. It must also give over a quarter more sharp steps than smooth
        // upscaling, which softens edges.
        EXPECT_GT (sharp.colours, stretched.colours + stretched.colours / 4) << area.toString();
        EXPECT_GT (sharp.sharpSteps, smoothed.sharpSteps + smoothed.sharpSteps / 4) << area.toString();
    }
}
} // namespace
