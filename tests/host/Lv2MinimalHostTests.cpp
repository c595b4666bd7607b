// The LV2 plug-in in the plainest host the LV2 standard allows: it reads the plug-in's description
// with lilv, connects the ports the description requires and leaves every port it calls optional
// unconnected. No framework code is involved on the host side.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "https://ferxaudio.com/plugins/kv3";
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t atomCapacity = 16384;

struct UridMap
{
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }
};

/** The plug-in as the host sees it: its description, and the ports' kinds and optionality. */
class MinimalHost
{
public:
    MinimalHost() : world (lilv_world_new())
    {
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (KV3_LV2_BUNDLE_DIR) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        for (const auto* name : { LV2_CORE__AudioPort, LV2_CORE__ControlPort, LV2_CORE__InputPort,
                                  LV2_ATOM__AtomPort, LV2_CORE__connectionOptional })
            nodes.push_back (lilv_new_uri (world, name));
    }

    ~MinimalHost()
    {
        for (auto* node : nodes)
            lilv_node_free (node);
        lilv_world_free (world);
    }

    const LilvPlugin* plugin = nullptr;

    const LilvPort* port (uint32_t index) const { return lilv_plugin_get_port_by_index (plugin, index); }
    bool isAudio (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[0]); }
    bool isControl (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[1]); }
    bool isInput (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[2]); }
    bool isAtom (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[3]); }
    bool isOptional (uint32_t index) const { return lilv_port_has_property (plugin, port (index), nodes[4]); }
    std::string symbol (uint32_t index) const { return lilv_node_as_string (lilv_port_get_symbol (plugin, port (index))); }

private:
    LilvWorld* world;
    std::vector<LilvNode*> nodes;
};

/** Buffers for every required port, the features the plug-in asks for, and an instance. */
struct RunningInstance
{
    explicit RunningInstance (MinimalHost& hostIn) : host (hostIn)
    {
        mapFeature = { &uridMap, UridMap::map };
        maxBlockValue = blockSize;
        options = { { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t),
                      UridMap::map (&uridMap, LV2_ATOM__Int), &maxBlockValue },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &mapFeature }, { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& feature : features)
            featureList.push_back (&feature);
        featureList.push_back (nullptr);
        instance = lilv_plugin_instantiate (host.plugin, sampleRate, featureList.data());
    }

    ~RunningInstance()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    void connectRequiredPorts()
    {
        const auto count = lilv_plugin_get_num_ports (host.plugin);
        audio.resize (count);
        controls.resize (count, 0.0f);
        atoms.resize (count);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (host.isOptional (i))
                continue;
            if (host.isAudio (i))
            {
                audio[i].assign (blockSize, 0.0f);
                lilv_instance_connect_port (instance, i, audio[i].data());
            }
            else if (host.isControl (i))
                lilv_instance_connect_port (instance, i, &controls[i]);
            else if (host.isAtom (i))
            {
                atoms[i].assign (atomCapacity / sizeof (std::uint64_t), 0);
                lilv_instance_connect_port (instance, i, atoms[i].data());
            }
        }
    }

    /** A tone on the connected main inputs; the atom ports set up as a host does before each run. */
    void runBlock (int blockIndex)
    {
        const auto count = lilv_plugin_get_num_ports (host.plugin);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (atoms[i].empty())
                continue;
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[i].data());
            sequence->body = { 0, 0 };
            if (host.isInput (i))
                sequence->atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), UridMap::map (&uridMap, LV2_ATOM__Sequence) };
            else
                sequence->atom = { atomCapacity - (uint32_t) sizeof (LV2_Atom), UridMap::map (&uridMap, LV2_ATOM__Chunk) };
        }
        for (uint32_t i = 0; i < count; ++i)
            if (! audio[i].empty() && host.isInput (i))
                for (int n = 0; n < blockSize; ++n)
                    audio[i][(size_t) n] = 0.5f * (float) std::sin (6.283185307179586 * 60.0 * (blockIndex * blockSize + n) / sampleRate);
        lilv_instance_run (instance, blockSize);
    }

    MinimalHost& host;
    UridMap uridMap;
    LV2_URID_Map mapFeature {};
    std::int32_t maxBlockValue = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<std::vector<std::uint64_t>> atoms;
};

TEST (Lv2MinimalHost, EveryAudioPortIsRequiredSoNoHostMayLeaveOneUnconnected)
{
    MinimalHost host;
    ASSERT_NE (host.plugin, nullptr) << "no " << pluginUri << " in " << KV3_LV2_BUNDLE_DIR;
    int audioPorts = 0;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
        if (host.isAudio (i))
        {
            ++audioPorts;
            EXPECT_FALSE (host.isOptional (i)) << host.symbol (i);
        }
    EXPECT_EQ (audioPorts, 6) << "main in, side chain in, main out: two channels each";
}

TEST (Lv2MinimalHost, RunsWithOnlyTheRequiredPortsConnected)
{
    MinimalHost host;
    ASSERT_NE (host.plugin, nullptr);
    RunningInstance running (host);
    ASSERT_NE (running.instance, nullptr);
    running.connectRequiredPorts();
    lilv_instance_activate (running.instance);
    float loudest = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        running.runBlock (block);
        for (uint32_t i = 0; i < running.audio.size(); ++i)
            if (! running.audio[i].empty() && ! host.isInput (i))
                for (float sample : running.audio[i])
                {
                    ASSERT_TRUE (std::isfinite (sample));
                    loudest = std::max (loudest, std::abs (sample));
                }
    }
    lilv_instance_deactivate (running.instance);
    EXPECT_GT (loudest, 0.05f) << "the tone comes through the main output";
}
} // namespace
