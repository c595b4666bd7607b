// Factory presets as the host's programs, and the new parts of the saved state, through the built VST3.
#include "support/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3host;

// These are attributes of the plugin's XML that neither a program change nor a state load may
// alter. Each one is compared as a string.
const char* const learnedAttributes[] = { "detectHz", "phasePolarity", "agLearned", "agRmsDb", "agKick", "agBands" };

/** A state whose learned values and track parameters a preset must leave alone. */
juce::MemoryBlock stateWithLearnedValuesAndTrack()
{
    // Starts from a real saved state with role 0, group 3 and gravity 40. It then writes
    // non-default learned values by hand, so any reset would show up.
    HostedPlugin source;
    source.set ({ { "role", 0.0f }, { "group", 3.0f }, { "gravity", 40.0f } });
    auto xml = pluginXmlOf (source.saveState());
    xml->setAttribute ("detectHz", 87.5);
    xml->setAttribute ("phasePolarity", -1.0);
    xml->setAttribute ("agLearned", 1);
    xml->setAttribute ("agRmsDb", -23.75);
    xml->setAttribute ("agKick", 0.5);
    // Twenty-four values.
    xml->setAttribute ("agBands", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24");
    return hostStateWith (*xml);
}

TEST (HostedPrograms, ListTheFactoryPresetsByNameAndSwitchOnlyTheSound)
{
    HostedPlugin plugin;
    auto& instance = plugin.instance();
    // At least 11 programs are required. Each name must be non-blank and must not repeat.
    ASSERT_GE (instance.getNumPrograms(), 11);
    juce::StringArray names;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
    {
        const auto name = instance.getProgramName (i);
        EXPECT_TRUE (name.trim().isNotEmpty()) << "program " << i;
        EXPECT_FALSE (names.contains (name)) << name;
        names.add (name);
    }
    EXPECT_EQ (names[0], "Default");
    EXPECT_TRUE (names.contains ("808 Long + Sub"));
    EXPECT_TRUE (names.contains ("Tilt Only"));
    EXPECT_TRUE (names.contains ("Ducking Only"));

    // The state is loaded before any switch, so there are learned values and track parameters for
    // the switches to keep.
    plugin.loadState (stateWithLearnedValuesAndTrack());
    const auto before = pluginXmlOf (plugin.saveState());
    // For each of programs 2, 6 and 5, in that order, the learned attributes, role and group must
    // be unchanged, both in the live parameters and in the saved XML.
    for (int program : { 2, 6, 5 })
    {
        SCOPED_TRACE (names[program]);
        instance.setCurrentProgram (program);
        // Delivers pending messages before the program and state are read.
        pumpMessages (20);
        EXPECT_EQ (instance.getCurrentProgram(), program);
        const auto xml = pluginXmlOf (plugin.saveState());
        ASSERT_NE (xml, nullptr);
        for (const char* attribute : learnedAttributes)
            EXPECT_EQ (xml->getStringAttribute (attribute), before->getStringAttribute (attribute)) << attribute;
        EXPECT_EQ (plugin.get ("role"), 0.0f);
        EXPECT_EQ (plugin.get ("group"), 3.0f);
        EXPECT_EQ (xml->getChildByAttribute ("id", "role")->getDoubleAttribute ("value"), 0.0);
        EXPECT_EQ (xml->getChildByAttribute ("id", "group")->getDoubleAttribute ("value"), 3.0);
    }
    // Tilt Only: the tilt set, the ducking left at its default (off)
    EXPECT_EQ (plugin.get ("gravity"), 12.0f);
    EXPECT_EQ (plugin.get ("dyn_on"), 0.0f);
    // Switching from Tilt Only straight to Ducking Only shows that the program's values replace
    // the previous ones.
    instance.setCurrentProgram (6); // Ducking Only
    pumpMessages (20);
    EXPECT_EQ (plugin.get ("gravity"), 0.0f);
    EXPECT_EQ (plugin.get ("dyn_on"), 1.0f);
}

TEST (HostedPrograms, TheProgramAndBothABSettingsSurviveASaveAndReload)
{
    HostedPlugin source;
    // Program 3 is chosen before saving, and the reload must report it again.
    source.instance().setCurrentProgram (3);
    pumpMessages (20);
    auto xml = pluginXmlOf (source.saveState());
    ASSERT_NE (xml, nullptr);
    auto* session = xml->getChildByName ("PresetSession");
    ASSERT_NE (session, nullptr);
    // what a window leaves behind after an A/B switch: B active, A's setting kept in its slot
    session->setAttribute ("active", 1);
    // The first Slot element is taken as slot A.
    auto* a = session->getChildByName ("Slot");
    ASSERT_NE (a, nullptr);
    a->setAttribute ("name", "My A");
    a->setAttribute ("kind", "user");
    // prependChildElement takes ownership of this element.
    auto* aValues = new juce::XmlElement ("Values");
    aValues->setAttribute ("gravity", -30.0);
    a->prependChildElement (aValues);

    HostedPlugin restored;
    restored.loadState (hostStateWith (*xml));
    pumpMessages (20);
    EXPECT_EQ (restored.instance().getCurrentProgram(), 3);
    const auto again = pluginXmlOf (restored.saveState());
    ASSERT_NE (again, nullptr);
    ASSERT_NE (again->getChildByName ("PresetSession"), nullptr);
    // The restored session must match the edited one, with its attributes in the same order,
    // because the flag passed is false.
    EXPECT_TRUE (again->getChildByName ("PresetSession")->isEquivalentTo (session, false))
        << again->getChildByName ("PresetSession")->toString();
    // gravity comes from the active slot, B, so A's -30 must not become the live value.
    EXPECT_EQ (restored.get ("gravity"), source.get ("gravity")) << "the live setting is the active slot's";
}

TEST (HostedPrograms, AStateOfAnEarlierBuildLoadsItsParametersAndLearnedValuesExactly)
{
    // an earlier build's state: no session element
    auto old = pluginXmlOf (stateWithLearnedValuesAndTrack());
    old->deleteAllChildElementsWithTagName ("PresetSession");
    // A value of 321 is distinct from any default, so loading it exactly can be seen.
    old->getChildByAttribute ("id", "pivot")->setAttribute ("value", 321.0);

    HostedPlugin plugin;
    // Program 4 is set before the load, so a state without a session must bring the program back
    // to 0.
    plugin.instance().setCurrentProgram (4);
    pumpMessages (20);
    plugin.loadState (hostStateWith (*old));
    pumpMessages (20);
    const auto saved = pluginXmlOf (plugin.saveState());
    ASSERT_NE (saved, nullptr);
    // Apart from the session the plug-in adds, the saved XML must equal the old state, including
    // the order of its attributes.
    auto withoutSession = std::make_unique<juce::XmlElement> (*saved);
    withoutSession->deleteAllChildElementsWithTagName ("PresetSession");
    EXPECT_TRUE (withoutSession->isEquivalentTo (old.get(), false)) << withoutSession->toString() << "\n" << old->toString();
    EXPECT_EQ (plugin.get ("pivot"), 321.0f);
    EXPECT_EQ (plugin.instance().getCurrentProgram(), 0) << "the program of the state, not the one before";
}
} // namespace
