/*
 * Tests getRegularFont and getBoldFont: the Inter typeface, its style and the asked height, bold
 * text coming out wider than regular, and the framework's default font resolving to Inter once a
 * PremiumLookAndFeel exists. It also checks that each face is one typeface shared across heights,
 * copies and threads racing on first use, and that the fonts draw visible glyphs.
 */
#include "look/Fonts.h"
#include "look/PremiumLookAndFeel.h"

#include "WidgetHarness.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TEST (Fonts, ComeFromTheEmbeddedInterFacesAtTheAskedHeight)
{
    const auto regular = getRegularFont (14.0f);
    const auto bold = getBoldFont (10.92f);

    EXPECT_EQ (regular.getTypefaceName(), "Inter");
    EXPECT_EQ (bold.getTypefaceName(), "Inter");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (regular.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (bold.getHeight(), 10.92f);
    // Equal heights with a wider bold string show that the two faces really differ and are not one
    // face renamed.
    EXPECT_GT (bold.getStringWidthFloat ("SIDE CHAIN"), getRegularFont (10.92f).getStringWidthFloat ("SIDE CHAIN"));
}

TEST (Fonts, TextInTheFrameworksDefaultFontIsInterOnceTheWindowsLookExists)
{
    PremiumLookAndFeel look;
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (15.0f))->getName(), "Inter");
}

TEST (Fonts, EachFaceIsCreatedOnceAndSharedByEveryFont)
{
    const auto first = getRegularFont (12.0f).getTypefacePtr();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (getRegularFont (30.0f).getTypefacePtr(), first);
    // withHeight keeps the typeface, so changing the size never creates a new face.
    EXPECT_EQ (getRegularFont (12.0f).withHeight (9.0f).getTypefacePtr(), first);
    EXPECT_NE (getBoldFont (12.0f).getTypefacePtr(), first);
    EXPECT_EQ (getBoldFont (12.0f).getTypefacePtr(), getBoldFont (20.0f).getTypefacePtr());
}

TEST (Fonts, ThreadsAskingAtOnceShareOneFaceEach)
{
    // each test runs in its own process, so this is the faces' first use
    std::vector<juce::Typeface*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i]
                              {
                                  // Even-numbered threads ask for bold and odd ones for regular,
                                  // so both faces are created under contention.
                                  const auto font = i % 2 == 0 ? getBoldFont (13.0f) : getRegularFont (13.0f);
                                  seen[i] = font.getTypefacePtr().get();
                              });
    for (auto& thread : threads)
        thread.join();

    EXPECT_NE (seen[0], nullptr);
    EXPECT_NE (seen[1], nullptr);
    EXPECT_NE (seen[0], seen[1]);
    // Every thread must see the same face pointer as the first thread asking for the same style,
    // and that pointer must also match a later call made from the main thread.
    for (size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], seen[i % 2]);
    EXPECT_EQ (seen[0], getBoldFont (1.0f).getTypefacePtr().get());
}

TEST (Fonts, DrawVisibleGlyphs)
{
    const auto image = kv3look::paintInto (80, 30, [] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (getBoldFont (20.0f));
        g.drawText ("KV-3", 0, 0, 80, 30, juce::Justification::centred, false);
    });
    // More than 20 pixels near white show that the bold face draws real glyphs rather than
    // nothing.
    EXPECT_GT (kv3look::countNear (image, image.getBounds(), juce::Colours::white, 8), 20);
}
} // namespace
