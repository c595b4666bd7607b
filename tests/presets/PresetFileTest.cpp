// User preset files and names: what a person or another program may leave in the folder, and names that
// try to leave it.
#include "PresetFolder.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3::presets;

// One broken preset file: the label printed in test names, the exact bytes written to disk, and a
// phrase the one-line refusal must contain.
struct FileCase
{
    const char* what;
    std::string bytes;
    const char* messagePart;
};

// gtest prints a parameter through PrintTo, so each case shows its label rather than its raw
// bytes.
void PrintTo (const FileCase& c, std::ostream* os) { *os << c.what; }

struct BrokenPresetFile : testing::TestWithParam<FileCase>
{
};

// Each case writes its bytes as a user preset and loads it. The refusal must be one line and name
// the cause. It must also leave every editable parameter, the shown name and the history as they
// were.
TEST_P (BrokenPresetFile, GivesOneLineAndChangesNothing)
{
    kv3test::TemporaryPresetFolder temp;
    kv3test::ProcessorHarness h;
    auto& session = h.processor.getPresetSession();
    session.library().setFolder (temp.folder);
    // A value off its default, so a load that wrongly reset or applied anything would show up in
    // the captured values.
    h.set ("gravity", 7.0f);
    const auto before = capture (h.processor.getParameterTree(), editableParameterIds());
    const auto nameBefore = session.displayName();

    {
        // The stream sits in its own block so it is closed, and the file is complete, before
        // loadUser reads it.
        juce::FileOutputStream out (temp.file ("bad"));
        ASSERT_TRUE (out.openedOk());
        out.write (GetParam().bytes.data(), GetParam().bytes.size());
    }
    // The name is given without the extension; temp.file adds ".kv3preset" to find the same file.
    const auto outcome = session.loadUser ("bad");

    EXPECT_FALSE (outcome.ok);
    EXPECT_FALSE (outcome.message.containsAnyOf ("\r\n")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains (GetParam().messagePart)) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("nothing was changed")) << outcome.message;
    EXPECT_EQ (capture (h.processor.getParameterTree(), editableParameterIds()), before);
    EXPECT_EQ (session.displayName(), nameBefore);
    // A refused load adds no step, and the test sets nothing else through a gesture, so nothing
    // can be undone.
    EXPECT_FALSE (session.canUndo());
}

// A valid parameter body, so the "no format" and "a later format" cases fail on the format alone.
const std::string goodBody = "<Parameter id=\"gravity\" value=\"12\"/>";

// The cases are grouped by the phrase expected: unreadable bytes, a foreign root element, a bad or
// later format, a bad value, and oversize.
INSTANTIATE_TEST_SUITE_P (
    Cases, BrokenPresetFile,
    testing::Values (
        FileCase { "empty", "", "not a readable" },
        FileCase { "not XML", "gravity = 12", "not a readable" },
        FileCase { "truncated XML", "<KV3Preset format=\"1\"><Parameter id=\"gravity\" val", "not a readable" },
        FileCase { "another program's XML", "<Preset format=\"1\"/>", "not a KV-3 preset" },
        FileCase { "no format", "<KV3Preset>" + goodBody + "</KV3Preset>", "no valid format" },
        FileCase { "a format that is not a number", "<KV3Preset format=\"1; rm -rf\"/>", "no valid format" },
        FileCase { "a later format", "<KV3Preset format=\"2\">" + goodBody + "</KV3Preset>", "newer version" },
        FileCase { "a huge format number", "<KV3Preset format=\"99999999999\"/>", "no valid format" },
        FileCase { "a value that is text", "<KV3Preset format=\"1\"><Parameter id=\"pivot\" value=\"loud\"/></KV3Preset>", "broken value for pivot" },
        FileCase { "a value that is not finite", "<KV3Preset format=\"1\"><Parameter id=\"gain\" value=\"1e999\"/></KV3Preset>", "broken value for gain" },
        FileCase { "a value with trailing junk", "<KV3Preset format=\"1\"><Parameter id=\"gain\" value=\"3dB\"/></KV3Preset>", "broken value for gain" },
        FileCase { "invalid UTF-8", "<KV3Preset format=\"1\" name=\"\xc3\"/>", "not a readable" },
        FileCase { "a zero byte inside", std::string ("<KV3Preset format=\"1\"/>\0x", 25), "not a readable" },
        FileCase { "nested entities",
                   "<!DOCTYPE KV3Preset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                   "<KV3Preset format=\"1\" name=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/>",
                   "not a readable" },
        FileCase { "far too large", "<KV3Preset format=\"1\">" + std::string (70000, ' ') + "</KV3Preset>", "too large" }));

// parse is called directly on text with the parameter tree, with no session or folder involved.
TEST (PresetFile, TakesOnlySoundParametersClampsToTheRangeAndFillsTheRestWithDefaults)
{
    kv3test::ProcessorHarness h;
    // role, group and learn are real parameters but not sound parameters, and future_knob is
    // unknown. All four must be dropped rather than refused. The gravity value has a leading space
    // that must still be read.
    const auto parsed = presetFile::parse ("<KV3Preset format=\"1\">"
                                           "<Parameter id=\"role\" value=\"0\"/><Parameter id=\"group\" value=\"4\"/>"
                                           "<Parameter id=\"learn\" value=\"1\"/><Parameter id=\"future_knob\" value=\"3\"/>"
                                           "<Parameter id=\"pivot\" value=\"9000\"/><Parameter id=\"gravity\" value=\" -12.5\"/>"
                                           "</KV3Preset>",
                                           h.processor.getParameterTree());
    ASSERT_TRUE (parsed.ok) << parsed.message;
    EXPECT_EQ (parsed.values.count ("role") + parsed.values.count ("group") + parsed.values.count ("learn")
                   + parsed.values.count ("future_knob"),
               0u);
    // 9000 is above the range, and the clamp gives 500.
    EXPECT_EQ (parsed.values.at ("pivot"), 500.0f);
    EXPECT_EQ (parsed.values.at ("gravity"), -12.5f);
    EXPECT_EQ (parsed.values.at ("sc_ratio"), 4.0f) << "absent: its default";
    // Every sound parameter ends up in the result: those in the file plus defaults for the rest,
    // and nothing else.
    EXPECT_EQ (parsed.values.size(), soundParameterIds().size());
}

// A written file must parse back to exactly the values written, and a format number lower than the
// current one (0 here) must load.
TEST (PresetFile, AnOlderFormatNumberLoadsAndWhatIsWrittenReadsBack)
{
    kv3test::ProcessorHarness h;
    auto& tree = h.processor.getParameterTree();
    auto values = defaults (tree);
    values["gravity"] = -3.25f;
    values["tp_ceiling"] = -1.5f;
    const auto text = presetFile::write ("Mine", values);
    EXPECT_TRUE (text.contains ("format=\"1\"")) << text;
    const auto parsed = presetFile::parse (text, tree);
    ASSERT_TRUE (parsed.ok);
    // Exact float equality holds only if write keeps enough digits for -3.25 and -1.5 to come back
    // unchanged.
    EXPECT_EQ (parsed.values, values);
    EXPECT_TRUE (presetFile::parse ("<KV3Preset format=\"0\"/>", tree).ok);
}

//==============================================================================
struct NameCase
{
    // The name as UTF-8 bytes, and whether saving and renaming to it must succeed.
    const char* name;
    bool allowed;
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << "\"" << c.name << "\""; }

struct PresetName : testing::TestWithParam<NameCase>
{
};

// Each name is tried through saveAs and then through rename. When it is refused, nothing is
// written inside the folder or beside it, and the message is one line.
TEST_P (PresetName, IsRefusedUnlessItStaysAPlainFileInTheFolder)
{
    kv3test::TemporaryPresetFolder temp;
    kv3test::ProcessorHarness h;
    auto& session = h.processor.getPresetSession();
    session.library().setFolder (temp.folder);
    const juce::String name = juce::CharPointer_UTF8 (GetParam().name);

    const auto saved = session.saveAs (name);
    EXPECT_EQ (saved.ok, GetParam().allowed) << saved.message;
    EXPECT_EQ (temp.filesOutside(), 0) << "nothing written beside the folder";
    // Counts files and folders directly in the folder: one preset when the name is allowed, none
    // when refused.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), GetParam().allowed ? 1 : 0);
    if (GetParam().allowed)
        EXPECT_TRUE (temp.file (name).existsAsFile());
    else
        EXPECT_FALSE (saved.message.containsAnyOf ("\r\n"));

    // a rename to it is refused the same way
    if (GetParam().allowed)
        temp.file (name).deleteFile();
    ASSERT_TRUE (session.saveAs ("plain").ok);
    EXPECT_EQ (session.rename (name).ok, GetParam().allowed);
    EXPECT_EQ (temp.filesOutside(), 0);
}

// CONSOLE and com10 only resemble reserved device names and are allowed. CON, nul, Com1 and LPT9
// are refused in any case, with an extension (NUL.txt) or with a trailing space (aux ). Names that
// are empty, blank, start or end with a dot, or hold separators, controls or wildcard characters
// are refused too.
INSTANTIATE_TEST_SUITE_P (
    Cases, PresetName,
    testing::Values (NameCase { "Warm Sub", true }, NameCase { "Bass (live) #2", true },
                     NameCase { "Kick \xc3\xa9t\xc3\xa9", true }, NameCase { "CONSOLE", true }, NameCase { "com10", true },
                     NameCase { "", false }, NameCase { "   ", false }, NameCase { "../x", false }, NameCase { "..", false },
                     NameCase { "a/b", false }, NameCase { "a\\b", false }, NameCase { "/etc/passwd", false },
                     NameCase { "C:evil", false }, NameCase { "CON", false }, NameCase { "nul", false },
                     NameCase { "NUL.txt", false }, NameCase { "Com1", false }, NameCase { "LPT9", false },
                     NameCase { "aux ", false }, NameCase { ".hidden", false }, NameCase { "ends.", false },
                     NameCase { "tab\tname", false }, NameCase { "what?", false }, NameCase { "star*", false },
                     NameCase { "a\"b", false }, NameCase { "pipe|", false }, NameCase { "<x>", false }));

// Uses the library alone, without a session, on a folder path that does not exist yet.
TEST (PresetLibrary, SavesListsRenamesAndDeletesInItsFolderOnly)
{
    kv3test::TemporaryPresetFolder temp;
    PresetLibrary library (temp.folder.getChildFile ("not yet there"));
    kv3test::ProcessorHarness h;
    const auto values = defaults (h.processor.getParameterTree());

    // The third argument false asks not to overwrite, which the repeated "a" save checks.
    ASSERT_TRUE (library.save ("b2", values, false).ok) << "the folder is made when first needed";
    ASSERT_TRUE (library.save ("b10", values, false).ok);
    ASSERT_TRUE (library.save ("a", values, false).ok);
    EXPECT_FALSE (library.save ("a", values, false).ok) << "never overwritten unasked";
    // The order is natural rather than plain text: "b2" comes before "b10".
    EXPECT_EQ (library.names(), juce::StringArray ({ "a", "b2", "b10" }));
    EXPECT_TRUE (library.getFolder().getChildFile ("a.kv3preset").loadFileAsString().contains ("<Parameter id=\"gravity\""))
        << "a person can read it";

    // A rename onto an existing name fails, and so does removing a name that is already gone.
    EXPECT_FALSE (library.rename ("a", "b2").ok);
    ASSERT_TRUE (library.rename ("a", "c").ok);
    EXPECT_FALSE (library.remove ("a").ok);
    ASSERT_TRUE (library.remove ("b2").ok);
    EXPECT_EQ (library.names(), juce::StringArray ({ "b10", "c" }));
}
} // namespace
