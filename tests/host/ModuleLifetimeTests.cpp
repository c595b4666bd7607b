// The module's life in a host: loaded, entered, asked for instances on one thread and rid of them on
// another, exited and unloaded, again and again in one process; and instances hosted, dropped on other
// threads, leaving the group bus free for whatever comes next.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
using namespace Steinberg;

/** Runs `work` on its own thread while this thread, the host's message thread, keeps delivering
    messages: the module may need the message thread while it makes or drops an instance. */
void onAnotherThread (const std::function<void()>& work)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        work();
        done = true;
    });
    while (! done)
        kv3host::pumpMessages (5);
    worker.join();
}

class LoadedModule
{
public:
    LoadedModule()
    {
        ok = library.open (kv3host::moduleFile().getFullPathName());
        auto entry = ok ? (bool (*) (void*)) library.getFunction ("ModuleEntry") : nullptr;
        exitFunction = ok ? (bool (*)()) library.getFunction ("ModuleExit") : nullptr;
        auto getFactory = ok ? (IPluginFactory* (*) ()) library.getFunction ("GetPluginFactory") : nullptr;
        ok = entry != nullptr && exitFunction != nullptr && getFactory != nullptr && entry (library.getNativeHandle());
        factory = ok ? getFactory() : nullptr;
    }

    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        if (ok)
            exitFunction();
        library.close();
    }

    /** The class ID of the class in `category`. */
    const char* classId (const char* category)
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
                return info.cid;
        return nullptr;
    }

    bool ok = false;
    IPluginFactory* factory = nullptr;

private:
    juce::DynamicLibrary library;
    bool (*exitFunction)() = nullptr;
    PClassInfo info {};
};

TEST (ModuleLifetime, LoadsMakesInstancesOnOneThreadDropsThemOnAnotherAndUnloadsRepeatedly)
{
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        LoadedModule module;
        ASSERT_TRUE (module.ok) << "cycle " << cycle;
        TUID effect, controller;
        std::memcpy (effect, module.classId (kVstAudioEffectClass), sizeof (TUID));
        std::memcpy (controller, module.classId (kVstComponentControllerClass), sizeof (TUID));

        std::vector<FUnknown*> made;
        onAnotherThread ([&] {
            for (int i = 0; i < 3; ++i)
            {
                void* component = nullptr;
                void* editController = nullptr;
                EXPECT_EQ (module.factory->createInstance (effect, Vst::IComponent::iid, &component), kResultOk);
                EXPECT_EQ (module.factory->createInstance (controller, Vst::IEditController::iid, &editController), kResultOk);
                made.push_back (static_cast<FUnknown*> (component));
                made.push_back (static_cast<FUnknown*> (editController));
            }
        });
        onAnotherThread ([&] {
            for (auto* instance : made)
                if (instance != nullptr)
                    instance->release();
        });
    }
}

TEST (ModuleLifetime, InstancesDroppedOnOtherThreadsLeaveTheGroupFree)
{
    constexpr double rate = 48000.0;
    const auto kick = kv3test::kickTrain (60.0, rate, 24000, 24000, 0.8f, 0.5);
    const auto bassTone = kv3test::sine (60.0, rate, 24000, 0.25f);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<kv3host::HostedPlugin> kickInstance;
        onAnotherThread ([&] {
            kickInstance = std::make_unique<kv3host::HostedPlugin>();
            kickInstance->set ({ { "role", 0.0f }, { "group", 1.0f } });
            kickInstance->prepare (rate, 512);
            kickInstance->run ({ kick, kick });
        });
        onAnotherThread ([&] { kickInstance.reset(); });

        // The Kick is gone: a Bass of its group hears no kick, so it does not duck at all. Measured in the
        // first 70 ms, before a left-over slot would be dropped for staleness.
        kv3host::HostedPlugin bass;
        bass.set ({ { "role", 1.0f }, { "group", 1.0f }, { "dyn_on", 1.0f }, { "dyn_thresh", -40.0f }, { "autogain", 0.0f } });
        bass.prepare (rate, 512);
        const auto out = bass.run ({ bassTone, bassTone });
        EXPECT_NEAR (kv3test::toDb (kv3test::magnitudeAt (out[0], 60.0, rate, 800, 2400)
                                    / kv3test::magnitudeAt (bassTone, 60.0, rate, 800, 2400)), 0.0, 0.5)
            << "round " << round;
    }
}
} // namespace
