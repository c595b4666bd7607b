/*
 * Checks the status line's text and its missing-key flag for each key situation, given as a
 * KeyStatus built from two flags and two counts.
 */
#include "editor/KeyStatusLine.h"

#include <gtest/gtest.h>

namespace
{
using kv3::KeyStatus;
using kv3::KeyStatusLine;

TEST (KeyStatusLine, NamesTheKeyOrSaysWhyThereIsNone)
{
    struct Case
    {
        KeyStatus status;
        const char* text;
        bool missing;
    };
    // With the first flag false the line is empty and no key is missing; only a zero count with no
    // side chain counts as missing.
    const Case cases[] = {
        { { false, false, 0, 1 }, "", false },
        { { true, false, 0, 2 }, "No kick in group 2: put KV-3 on the kick track in group 2, or feed the side chain", true },
        { { true, false, 1, 3 }, "Key: 1 Kick instance in group 3", false },
        { { true, false, 3, 1 }, "Key: 3 Kick instances in group 1", false },
        { { true, true, 0, 4 }, "Key: side chain", false },
        { { true, true, 2, 4 }, "Key: side chain", false }, // the side chain wins while it carries signal
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (KeyStatusLine::textFor (c.status), c.text);
        EXPECT_EQ (KeyStatusLine::isMissingKey (c.status), c.missing) << c.text;
    }
}
} // namespace
