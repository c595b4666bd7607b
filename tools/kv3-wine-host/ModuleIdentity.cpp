/*
 * Reads a VST3 module's identity without hosting it. The module inside the bundle is loaded and
 * entered through whichever platform entry function it exports. Its factory is then asked for the
 * second factory interface, and one text line is built for the factory and one for each class.
 * EnteredModule ties entering and exiting to its lifetime, so the exit function runs when
 * moduleIdentity returns.
 */
#include "ModuleIdentity.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace kv3wine
{
namespace
{
using namespace Steinberg;

juce::String classIdText (const TUID cid)
{
    // Zero-filled buffer for the class ID text.
    char text[40] {};
    FUID::fromTUID (cid).toString (text);
    return text;
}

juce::String describe (const PClassInfo2& info)
{
    return "class " + classIdText (info.cid) + " | " + info.category + " | " + info.name + " | " + info.vendor
         + " | " + info.version + " | " + info.subCategories;
}

/** Windows hosts call InitDll before anything else and ExitDll last; Linux hosts ModuleEntry and ModuleExit. */
class EnteredModule
{
public:
    explicit EnteredModule (const juce::File& file)
    {
        if (! library.open (file.getFullPathName()))
            return;
        auto* initDll = (bool (*)()) library.getFunction ("InitDll");
        auto* moduleEntry = (bool (*) (void*)) library.getFunction ("ModuleEntry");
        // InitDll is used when present; otherwise ModuleEntry receives the native library handle.
        // entered stays false if neither exists or the call returns false.
        entered = initDll != nullptr ? initDll() : (moduleEntry != nullptr && moduleEntry (library.getNativeHandle()));
        // Picks the exit function that matches the entry function chosen above.
        exitFunction = (bool (*)()) library.getFunction (initDll != nullptr ? "ExitDll" : "ModuleExit");
    }

    ~EnteredModule()
    {
        if (entered && exitFunction != nullptr)
            exitFunction();
    }

    IPluginFactory2* factory()
    {
        // No factory is requested unless entry succeeded.
        auto* getFactory = entered ? (IPluginFactory* (*)()) library.getFunction ("GetPluginFactory") : nullptr;
        IPluginFactory* plain = getFactory != nullptr ? getFactory() : nullptr;
        IPluginFactory2* second = nullptr;
        if (plain != nullptr)
        {
            plain->queryInterface (IPluginFactory2::iid, (void**) &second);
            // The plain factory reference is released once the query is done; on success the
            // returned interface holds its own reference, which moduleIdentity releases.
            plain->release();
        }
        return second;
    }

private:
    juce::DynamicLibrary library;
    bool entered = false;
    bool (*exitFunction)() = nullptr;
};
} // namespace

juce::File moduleInBundle (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
   #else
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #endif
}

juce::StringArray moduleIdentity (const juce::File& bundle)
{
    EnteredModule module (moduleInBundle (bundle));
    auto* factory = module.factory();
    if (factory == nullptr)
        return {};

    juce::StringArray lines;
    PFactoryInfo info {};
    factory->getFactoryInfo (&info);
    lines.add ("factory | " + juce::String (info.vendor) + " | " + juce::String (info.url) + " | " + juce::String (info.email));
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo2 classInfo {};
        // Classes whose extended info cannot be read are skipped.
        if (factory->getClassInfo2 (i, &classInfo) == kResultOk)
            lines.add (describe (classInfo));
    }
    factory->release();
    return lines;
}
} // namespace kv3wine
