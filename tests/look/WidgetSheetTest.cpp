/*
 * Paints the whole widget sheet off-screen and checks its size. Counting pixels near the expected
 * colours in fixed regions then shows that each group of widgets was drawn where it belongs.
 */
#include "WidgetSheet.h"

#include "WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
TEST (WidgetSheet, ShowsKnobArcsPillsMenusAndTheHeaderOnTheDarkBackground)
{
    const auto sheet = kv3sheet::paintWidgetSheet();
    ASSERT_EQ (sheet.getWidth(), kv3sheet::sheetWidth);
    ASSERT_EQ (sheet.getHeight(), kv3sheet::sheetHeight);

    // The top-left corner is bare background, so a single pixel checks the sheet's fill.
    EXPECT_TRUE (kv3look::near (sheet.getPixelAt (2, 2), juce::Colour (0xFF121316)));
    EXPECT_GT (kv3look::countNear (sheet, { 0, 30, 760, 110 }, juce::Colour (0xFF00D4FF), 4), 200); // value arcs
    EXPECT_GT (kv3look::countNear (sheet, { 0, 30, 760, 110 }, juce::Colour (0xFFD7DADE), 4), 20);  // pointer dots
    // Antialiased outlines are blended into the background, hence the wide tolerance of 30.
    EXPECT_GT (kv3look::countNear (sheet, { 0, 186, 640, 50 }, juce::Colour (0xFF00D4FF), 30), 100); // pill outlines
    EXPECT_GT (kv3look::countNear (sheet, { 370, 340, 390, 200 }, juce::Colour (0xFF0E4F5E), 2), 500); // highlights
    // Flat fills such as the tooltip box must match exactly, with tolerance 0.
    EXPECT_GT (kv3look::countNear (sheet, { 0, 440, 370, 60 }, juce::Colour (0xFF17181C), 0), 500); // tooltip box

    // the header: arrow rings, lit A/B pills, the name fields and the amber message line
    EXPECT_GT (kv3look::countNear (sheet, { 0, 578, 760, 30 }, juce::Colour (0xFF00D4FF), 30), 100);
    EXPECT_GT (kv3look::countNear (sheet, { 0, 654, 330, 32 }, juce::Colour (0xFF00D4FF), 30), 100);
    EXPECT_GT (kv3look::countNear (sheet, { 0, 734, 760, 38 }, juce::Colour (0xFF101216), 0), 10000);
    EXPECT_GT (kv3look::countNear (sheet, { 0, 790, 600, 22 }, juce::Colour (0xFFFFA500), 20), 100);
}
} // namespace
