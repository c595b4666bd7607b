// The built modules must load on any Linux desktop that runs a DAW: they may need the C and C++
// runtimes, libm, FreeType, libpng, libjpeg and zlib, and nothing else (the framework loads libcurl
// itself, only when feedback is sent).

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
const std::set<juce::String> allowedLibraries {
    "libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2",
    "libpthread.so.0", "libdl.so.2", "librt.so.1",
    "libfreetype.so.6", "libpng16.so.16", "libjpeg.so.62", "libz.so.1",
};

juce::StringArray neededLibraries (const juce::String& module)
{
    juce::ChildProcess readelf;
    if (! readelf.start (juce::StringArray { "readelf", "-d", "-W", module }))
        return {};
    juce::StringArray needed;
    for (const auto& line : juce::StringArray::fromLines (readelf.readAllProcessOutput()))
        if (line.contains ("(NEEDED)"))
            needed.add (line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));
    return needed;
}

class ModuleDependencies : public testing::TestWithParam<const char*>
{
};

TEST_P (ModuleDependencies, NeedOnlyLibrariesEveryDesktopHas)
{
    if (KV3_SANITIZED)
        GTEST_SKIP() << "a sanitizer build links what its instrumentation needs; the shipped module is the plain build";
    const juce::File module (GetParam());
    ASSERT_TRUE (module.existsAsFile()) << module.getFullPathName();
    const auto needed = neededLibraries (module.getFullPathName());
    ASSERT_TRUE (needed.contains ("libc.so.6")) << "readelf listed nothing for " << module.getFullPathName();
    for (const auto& library : needed)
        EXPECT_TRUE (allowedLibraries.count (library) == 1) << module.getFileName() << " needs " << library;
}

INSTANTIATE_TEST_SUITE_P (Formats, ModuleDependencies, testing::Values (KV3_VST3_MODULE_FILE, KV3_LV2_MODULE_FILE),
                          [] (const auto& testCase) { return testCase.index == 0 ? "VST3" : "LV2"; });
} // namespace
