// The module's identity as a host reads it from the factory, before it creates anything.

#include "support/HostedPlugin.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using namespace Steinberg;

// Packs the four characters with the first in the top byte, so "ABCD" gives 0x41424344. The casts
// through uint8 stop characters above 0x7F from sign-extending. The terminator is not used.
constexpr uint32 fourCharCode (const char (&code)[5])
{
    return ((uint32) (uint8) code[0] << 24) | ((uint32) (uint8) code[1] << 16) | ((uint32) (uint8) code[2] << 8)
         | (uint32) (uint8) code[3];
}

/** The 16 bytes in Windows' COM GUID order: first word little-endian, the second word's halves each
    little-endian (high half first), the last two words big-endian. */
std::array<uint8, 16> comOrderBytes (const FUID& id)
{
    // For example, l1 = 0x11223344 gives the bytes 44 33 22 11, and l2 = 0x55667788 gives 66 55 88
    // 77. l3 and l4 are written out most significant byte first.
    const uint32 l1 = id.getLong1(), l2 = id.getLong2(), l3 = id.getLong3(), l4 = id.getLong4();
    return { (uint8) l1, (uint8) (l1 >> 8), (uint8) (l1 >> 16), (uint8) (l1 >> 24),
             (uint8) (l2 >> 16), (uint8) (l2 >> 24), (uint8) l2, (uint8) (l2 >> 8),
             (uint8) (l3 >> 24), (uint8) (l3 >> 16), (uint8) (l3 >> 8), (uint8) l3,
             (uint8) (l4 >> 24), (uint8) (l4 >> 16), (uint8) (l4 >> 8), (uint8) l4 };
}

// SetUp loads the module, enters it, and takes the factory and its IPluginFactory2. A failed
// ASSERT in SetUp returns early, so TearDown checks each pointer and calls ModuleExit only if
// entry succeeded.
class ModuleFactory : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (library.open (kv3host::moduleFile().getFullPathName()));
        using EntryFunction = bool (*) (void*);
        using FactoryFunction = IPluginFactory* (*) ();
        // Linux hosts call ModuleEntry before anything else and ModuleExit last
        moduleEntry = (EntryFunction) library.getFunction ("ModuleEntry");
        moduleExit = (bool (*)()) library.getFunction ("ModuleExit");
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
        // This is set only after ModuleEntry returns true.
        entered = true;

        auto getFactory = (FactoryFunction) library.getFunction ("GetPluginFactory");
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
        // queryInterface hands back a second reference, so factory and factory2 are each released.
        ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
        ASSERT_NE (factory2, nullptr);
    }

    void TearDown() override
    {
        if (factory2 != nullptr)
            factory2->release();
        if (factory != nullptr)
            factory->release();
        if (entered)
            moduleExit();
    }

    // Copies the info of every class in index order. A failing getClassInfo2 is recorded as a test
    // failure, but its zeroed info is still added.
    std::vector<PClassInfo2> classes()
    {
        std::vector<PClassInfo2> result;
        for (int32 i = 0; i < factory2->countClasses(); ++i)
        {
            PClassInfo2 info {};
            EXPECT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
            result.push_back (info);
        }
        return result;
    }

    // Returns the first match, as a pointer into all. That pointer is valid only while the vector
    // lives.
    const PClassInfo2* classOfCategory (const std::vector<PClassInfo2>& all, const char* category)
    {
        for (const auto& info : all)
            if (std::strcmp (info.category, category) == 0)
                return &info;
        return nullptr;
    }

    juce::DynamicLibrary library;
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    IPluginFactory2* factory2 = nullptr;
};
} // namespace

TEST_F (ModuleFactory, NamesTheVendorWithoutWebAddressOrMail)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "FERX AUDIO");
    // Both fields must be empty strings.
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // The flags must be exactly kUnicode, with no other bit set.
    EXPECT_EQ (info.flags, (int32) PFactoryInfo::kUnicode);
}

TEST_F (ModuleFactory, OffersOneAudioEffectAndOneController)
{
    const auto all = classes();
    // The count is checked before lookup, so a third class fails here rather than being ignored.
    ASSERT_EQ (all.size(), 2u);
    const auto* effect = classOfCategory (all, kVstAudioEffectClass);
    const auto* controller = classOfCategory (all, kVstComponentControllerClass);
    ASSERT_NE (effect, nullptr);
    ASSERT_NE (controller, nullptr);
    // These are the SDK category constants, spelled out so that a change in the constants
    // themselves is caught.
    EXPECT_STREQ (effect->category, "Audio Module Class");
    EXPECT_STREQ (controller->category, "Component Controller Class");

    EXPECT_STREQ (effect->name, "KV-3");
    EXPECT_STREQ (effect->subCategories, "Fx|EQ");
    EXPECT_STREQ (effect->vendor, "FERX AUDIO");
    EXPECT_STREQ (effect->version, "1.0.0");
    // Any number of instances may be created, and no class flags are set.
    EXPECT_EQ (effect->cardinality, (int32) PClassInfo::kManyInstances);
    EXPECT_EQ (effect->classFlags, 0u);
}

TEST_F (ModuleFactory, ClassIdsAreTheFerxKv3FUIDs)
{
    const auto all = classes();
    const auto* effect = classOfCategory (all, kVstAudioEffectClass);
    const auto* controller = classOfCategory (all, kVstComponentControllerClass);
    ASSERT_NE (effect, nullptr);
    ASSERT_NE (controller, nullptr);

    // fromTUID reads the 16 class-ID bytes into the four 32-bit words that the checks below
    // compare.
    const auto effectId = FUID::fromTUID (effect->cid);
    const auto controllerId = FUID::fromTUID (controller->cid);
    EXPECT_EQ (effectId.getLong1(), 0xABCDEF01u);
    EXPECT_EQ (effectId.getLong2(), 0x9182FAEBu);
    EXPECT_EQ (effectId.getLong3(), fourCharCode ("Ferx"));
    EXPECT_EQ (effectId.getLong4(), fourCharCode ("KV3p"));
    EXPECT_TRUE (effectId == FUID (0xABCDEF01, 0x9182FAEB, fourCharCode ("Ferx"), fourCharCode ("KV3p")));

    EXPECT_EQ (controllerId.getLong1(), 0xABCDEF01u);
    EXPECT_EQ (controllerId.getLong2(), 0x1234ABCDu);
    EXPECT_EQ (controllerId.getLong3(), fourCharCode ("Ferx"));
    EXPECT_EQ (controllerId.getLong4(), fourCharCode ("KV3p"));

    // what a Windows host would store in a project
    const std::array<uint8, 16> effectCom { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'F', 'e', 'r', 'x', 'K', 'V', '3', 'p' };
    const std::array<uint8, 16> controllerCom { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'F', 'e', 'r', 'x', 'K', 'V', '3', 'p' };
    // This compares the Windows byte order that comOrderBytes derives from the words.
    EXPECT_EQ (comOrderBytes (effectId), effectCom);
    EXPECT_EQ (comOrderBytes (controllerId), controllerCom);
}

TEST_F (ModuleFactory, ReportsTheSdkVersionOfTheBundledSdk)
{
    const auto all = classes();
    const auto* effect = classOfCategory (all, kVstAudioEffectClass);
    ASSERT_NE (effect, nullptr);
    // This compares against the version string from the SDK headers this test is built with.
    EXPECT_STREQ (effect->sdkVersion, kVstVersionString);
    // The framework's bundled SDK writes its own version; the product asks for "VST 3.8.0", which only
    // a newer SDK can give.
    EXPECT_STREQ (effect->sdkVersion, "VST 3.7.2");
}
