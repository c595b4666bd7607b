// The LV2 plug-in in the plainest host the LV2 standard allows: it reads the plug-in's description
// with lilv, connects the ports the description requires and leaves every port it calls optional
// unconnected. No framework code is involved on the host side.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/urid/urid.h>

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// lilv finds the plug-in in the loaded bundle by this URI, and setParameter builds each
// parameter's IRI by appending a colon and the parameter id to it.
constexpr const char* pluginUri = "https://ferxaudio.com/plugins/kv3";
// Every run processes exactly this many frames. The same value sizes each audio buffer and is
// announced to the plug-in as its maximum block length.
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;
// This is a byte count. Atom buffers are stored as 64-bit words, so a port gets 16384 / 8 = 2048
// words, which keeps every sequence 8-byte aligned.
constexpr std::uint32_t atomCapacity = 16384;

// IDs are a URI's index plus one, so the first URI gets 1 and 0 is never handed out. An ID stays
// fixed for the life of the map.
struct UridMap
{
    std::vector<std::string> uris;

    // This is a linear search that appends unknown URIs. For example, mapping "a", "b" and then
    // "a" again returns 1, 2 and 1.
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
    // Only this bundle is loaded, not the system's. If the bundle lacks the URI, plugin stays
    // null, and each test asserts on that before using any accessor.
    MinimalHost() : world (lilv_world_new())
    {
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (KV3_LV2_BUNDLE_DIR) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        // The position in this list is the index the accessors read: 0 audio, 1 control, 2 input,
        // 3 atom, 4 optional, 5 side chain, 6 group, 7 sideChainOf, 8 mainInput. Reordering or
        // inserting an entry shifts every one of them.
        for (const auto* name : { LV2_CORE__AudioPort, LV2_CORE__ControlPort, LV2_CORE__InputPort,
                                  LV2_ATOM__AtomPort, LV2_CORE__connectionOptional, LV2_CORE_PREFIX "isSideChain",
                                  LV2_PORT_GROUPS__group, LV2_PORT_GROUPS__sideChainOf, LV2_PORT_GROUPS__mainInput })
            nodes.push_back (lilv_new_uri (world, name));
    }

    // The cached nodes are freed while their world still exists, and the world goes last.
    ~MinimalHost()
    {
        for (auto* node : nodes)
            lilv_node_free (node);
        lilv_world_free (world);
    }

    // The world owns this plug-in, so it is valid only as long as this host lives.
    const LilvPlugin* plugin = nullptr;

    // Ports are numbered from 0 to lilv_plugin_get_num_ports minus one, and every loop below walks
    // that range.
    const LilvPort* port (uint32_t index) const { return lilv_plugin_get_port_by_index (plugin, index); }
    bool isAudio (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[0]); }
    bool isControl (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[1]); }
    bool isInput (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[2]); }
    bool isAtom (uint32_t index) const { return lilv_port_is_a (plugin, port (index), nodes[3]); }
    bool isOptional (uint32_t index) const { return lilv_port_has_property (plugin, port (index), nodes[4]); }
    bool isSideChain (uint32_t index) const { return lilv_port_has_property (plugin, port (index), nodes[5]); }
    // The symbol node belongs to the plug-in and is not freed here. The name node from
    // lilv_port_get_name is the caller's, so asString frees it.
    std::string symbol (uint32_t index) const { return lilv_node_as_string (lilv_port_get_symbol (plugin, port (index))); }
    std::string name (uint32_t index) const { return asString (lilv_port_get_name (plugin, port (index))); }

    /** The ports a host takes as the side chain: the audio inputs marked with the side-chain property. */
    std::vector<uint32_t> sideChainPorts() const
    {
        // Ports are collected in index order, which the side-chain test relies on when it compares
        // against {2, 3}.
        std::vector<uint32_t> found;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            if (isAudio (i) && isInput (i) && isSideChain (i))
                found.push_back (i);
        return found;
    }

    /** The port group a port belongs to, as a URI. */
    std::string groupOf (uint32_t index) const { return firstValue (lilv_port_get_value (plugin, port (index), nodes[6])); }

    /** The group that a group says it is the side chain of. */
    std::string sideChainOf (const std::string& group) const
    {
        // This looks for the triple "group sideChainOf ?" in the world and keeps its first object.
        // The result is an empty string when the group names none.
        LilvNode* subject = lilv_new_uri (world, group.c_str());
        auto* values = lilv_world_find_nodes (world, subject, nodes[7], nullptr);
        lilv_node_free (subject);
        return firstValue (values);
    }

    /** The plug-in's main input group. */
    std::string mainInput() const { return firstValue (lilv_plugin_get_value (plugin, nodes[8])); }

private:
    // This takes ownership of node and frees it after copying its text. A null node gives an empty
    // string.
    static std::string asString (LilvNode* node)
    {
        std::string text = node != nullptr ? lilv_node_as_string (node) : "";
        lilv_node_free (node);
        return text;
    }

    // This takes ownership of the collection and copies the first value before freeing it. The
    // result is an empty string when there is no value or the collection is null.
    static std::string firstValue (LilvNodes* values)
    {
        std::string text = values != nullptr && lilv_nodes_size (values) > 0 ? lilv_node_as_string (lilv_nodes_get_first (values)) : "";
        lilv_nodes_free (values);
        return text;
    }

    LilvWorld* world;
    std::vector<LilvNode*> nodes;
};

/** Buffers for every required port, the features the plug-in asks for, and an instance. */
struct RunningInstance
{
    // Every feature and option is kept in a member so that the pointers the plug-in receives stay
    // valid while the instance lives. The feature list must end in a null entry. host.plugin must
    // not be null. instance stays null if the plug-in refuses these features.
    explicit RunningInstance (MinimalHost& hostIn) : host (hostIn)
    {
        mapFeature = { &uridMap, UridMap::map };
        maxBlockValue = blockSize;
        // Announces a maximum block length of 512 as a 32-bit Int. The all-zero entry after it
        // ends the options array.
        options = { { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t),
                      UridMap::map (&uridMap, LV2_ATOM__Int), &maxBlockValue },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &mapFeature }, { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // featureList points into features, so features must not grow after this point or these
        // pointers would dangle.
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

    // The three vectors are sized to the port count, so a port's index is its slot. Optional
    // ports, and ports of any other class, keep an empty slot and stay unconnected. runBlock and
    // the tests treat an empty slot as meaning "not connected".
    void connectRequiredPorts()
    {
        const auto count = lilv_plugin_get_num_ports (host.plugin);
        audio.resize (count);
        // Control values start at 0 rather than at each port's default until setControl changes
        // them.
        controls.resize (count, 0.0f);
        atoms.resize (count);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (host.isOptional (i))
                continue;
            if (host.isAudio (i))
            {
                // Required audio inputs and outputs alike get a block of zeros.
                audio[i].assign (blockSize, 0.0f);
                lilv_instance_connect_port (instance, i, audio[i].data());
            }
            else if (host.isControl (i))
                lilv_instance_connect_port (instance, i, &controls[i]);
            else if (host.isAtom (i))
            {
                // 16384 bytes divided by 8 gives 2048 zeroed words.
                atoms[i].assign (atomCapacity / sizeof (std::uint64_t), 0);
                lilv_instance_connect_port (instance, i, atoms[i].data());
            }
        }
    }

    /** Sets a control port by its symbol. */
    void setControl (const std::string& symbol, float value)
    {
        // This only has effect after connectConnectRequiredPorts has sized controls. It sets every
        // control port with that symbol, and an unknown symbol changes nothing.
        for (uint32_t i = 0; i < controls.size(); ++i)
            if (host.isControl (i) && host.symbol (i) == symbol)
                controls[i] = value;
    }

    /** A parameter change, sent as the plug-in's patch message before the next block. */
    void setParameter (const std::string& id, float value) { pendingParameters.emplace_back (std::string (pluginUri) + ":" + id, value); }

    /** A 60 Hz tone on the connected main inputs and sideChain's samples (silence when empty) on the ports
        marked as the side chain; the atom ports set up as a host does before each run. */
    void runBlock (int blockIndex, const std::vector<float>& sideChain = {})
    {
        // Atom ports are prepared first, then the audio inputs are filled, then the plug-in runs.
        // Each input gets a fresh sequence of the pending changes. Each output gets an empty
        // sequence header that announces how much room it has.
        const auto count = lilv_plugin_get_num_ports (host.plugin);
        for (uint32_t i = 0; i < count; ++i)
        {
            // An empty slot means the port is not an atom port or was left unconnected.
            if (atoms[i].empty())
                continue;
            if (host.isInput (i))
                writeParameterChanges (atoms[i]);
            else
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[i].data());
                // The output's capacity is the whole buffer minus the atom header, typed as a
                // Chunk, as a host sets it before each run.
                sequence->body = { 0, 0 };
                sequence->atom = { atomCapacity - (uint32_t) sizeof (LV2_Atom), UridMap::map (&uridMap, LV2_ATOM__Chunk) };
            }
        }
        // Each change is sent in exactly one block. Later blocks carry an empty sequence.
        pendingParameters.clear();
        for (uint32_t i = 0; i < count; ++i)
            if (! audio[i].empty() && host.isInput (i))
                for (int n = 0; n < blockSize; ++n)
                {
                    // Positions continue across blocks: in block 3, sample 10 is at position 3 ·
                    // 512 + 10 = 1546. For a 60 Hz tone at position 200, the phase is
                    // 2π·60·200/48000 = π/2, which gives the peak value 0.5.
                    const auto position = (size_t) (blockIndex * blockSize + n);
                    audio[i][(size_t) n] = host.isSideChain (i)
                                               ? (position < sideChain.size() ? sideChain[position] : 0.0f)
                                               : 0.5f * (float) std::sin (6.283185307179586 * 60.0 * (double) position / sampleRate);
                }
        // The plug-in must already be activated and every required port connected.
        lilv_instance_run (instance, blockSize);
    }

    /** The input sequence: one patch:Set event per pending parameter change. */
    void writeParameterChanges (std::vector<std::uint64_t>& buffer)
    {
        // This forge uses the same map as the plug-in, so a parameter IRI becomes the same URID on
        // both sides. An empty list still writes a valid empty sequence.
        const auto map = [this] (const char* uri) { return UridMap::map (&uridMap, uri); };
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [iri, value] : pendingParameters)
        {
            // Every change is stamped at frame 0, so it takes effect from the start of the block.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (iri.c_str()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // This host must outlive this object, because every port query goes through it.
    MinimalHost& host;
    // The plug-in receives this map through mapFeature. The URIDs it returns must agree with the
    // ones the forge writes.
    UridMap uridMap;
    LV2_URID_Map mapFeature {};
    std::int32_t maxBlockValue = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    // The destructor frees the instance before the buffers it was connected to are destroyed.
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<std::vector<std::uint64_t>> atoms;
    std::vector<std::pair<std::string, float>> pendingParameters;
};

// Checks that no audio port carries connectionOptional, and that there are six audio ports in all.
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

TEST (Lv2MinimalHost, TheSideChainIsFoundByItsPropertyAndIsTheMainInputsSideChain)
{
    MinimalHost host;
    ASSERT_NE (host.plugin, nullptr);
    const auto sideChain = host.sideChainPorts();
    ASSERT_EQ (sideChain.size(), 2u) << "two audio inputs marked as the side chain";

    // what hosts' saved sessions refer to stays: the third and fourth audio inputs, by index and symbol
    EXPECT_EQ (sideChain, (std::vector<uint32_t> { 2, 3 }));
    // Together with the index check above, this pins both the positions and the symbols of the
    // side-chain ports.
    EXPECT_EQ (host.symbol (sideChain[0]), "audio_in_3");
    EXPECT_EQ (host.symbol (sideChain[1]), "audio_in_4");
    EXPECT_EQ (host.name (sideChain[0]), "Sidechain L");
    EXPECT_EQ (host.name (sideChain[1]), "Sidechain R");

    // Both side-chain ports share one group. That group differs from the main input and names the
    // main input as what it is the side chain of. Every other audio input belongs to the main
    // input group.
    const auto group = host.groupOf (sideChain[0]);
    EXPECT_EQ (host.groupOf (sideChain[1]), group);
    ASSERT_FALSE (host.mainInput().empty());
    EXPECT_NE (group, host.mainInput());
    EXPECT_EQ (host.sideChainOf (group), host.mainInput()) << group;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
        if (host.isAudio (i) && host.isInput (i) && ! host.isSideChain (i))
        {
            EXPECT_EQ (host.groupOf (i), host.mainInput()) << "main input " << host.symbol (i);
        }
}

// Runs 40 blocks, 40 · 512 = 20480 frames, with only the required ports connected. Every output
// sample must be finite, and the input's 0.5-amplitude tone must reach an output above 0.05.
TEST (Lv2MinimalHost, RunsWithOnlyTheRequiredPortsConnected)
{
    MinimalHost host;
    ASSERT_NE (host.plugin, nullptr);
    RunningInstance running (host);
    ASSERT_NE (running.instance, nullptr);
    running.connectRequiredPorts();
    // The ports are connected before activation, and activation comes before the first run.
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
/** The main output's RMS over the last second of four, with ducking on and sideChain on the ports that carry
    the side-chain property. */
double duckedBassLevel (const std::vector<float>& sideChain)
{
    // Nothing checks for a null plug-in or instance here. The callers rely on the earlier tests
    // having passed.
    MinimalHost host;
    RunningInstance running (host);
    running.connectRequiredPorts();
    running.setControl ("enabled", 1.0f);
    lilv_instance_activate (running.instance);
    // These changes are queued after activation and reach the plug-in in the first block's input
    // sequence.
    running.setParameter ("dyn_on", 1.0f);
    running.setParameter ("dyn_thresh", -30.0f);
    // 4 · 48000 / 512 gives 375 blocks. 48000 / 512 rounds down to 93 blocks, so blocks 282 to 374
    // are kept: 47616 samples, just under a second.
    constexpr int blocks = (int) (4 * sampleRate) / blockSize, lastSecond = (int) sampleRate / blockSize;
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block)
    {
        running.runBlock (block, sideChain);
        if (block >= blocks - lastSecond)
            for (uint32_t i = 0; i < running.audio.size(); ++i)
                if (! running.audio[i].empty() && ! host.isInput (i))
                {
                    // Only the first connected output in index order is recorded. The break skips
                    // any others.
                    out.insert (out.end(), running.audio[i].begin(), running.audio[i].end());
                    break;
                }
    }
    lilv_instance_deactivate (running.instance);
    double sum = 0.0;
    for (float x : out)
        sum += (double) x * x;
    // max with 1 keeps an empty capture from dividing by zero, and it then returns 0.
    return std::sqrt (sum / (double) std::max<size_t> (1, out.size()));
}

TEST (Lv2MinimalHost, AKickOnThePortsMarkedAsTheSideChainDucksTheMainInput)
{
    // The kick train spans 4 · sampleRate = 192000 samples, the same span that duckedBassLevel
    // runs, so the side chain has signal up to the last block.
    const auto kicks = kv3test::kickTrain (60.0, sampleRate, (int) (4 * sampleRate), (int) (sampleRate / 4), 0.8f);
    // An empty side chain feeds silence, which gives the undocked reference level.
    const double plain = duckedBassLevel ({});
    const double ducked = duckedBassLevel (kicks);
    EXPECT_GT (plain, 0.2) << "the bass comes through";
    // Ducking must at least halve the RMS, which is about 6 dB.
    EXPECT_LT (ducked, 0.5 * plain) << "plain " << plain << ", ducked " << ducked;
}
} // namespace
