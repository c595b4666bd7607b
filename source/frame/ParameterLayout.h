#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kv3
{
namespace ids
{
    inline constexpr const char* learn = "learn";
    inline constexpr const char* gravity = "gravity";
    inline constexpr const char* pivot = "pivot";
    inline constexpr const char* autogain = "autogain";
    inline constexpr const char* volume = "volume";
    inline constexpr const char* slope = "slope";
    inline constexpr const char* role = "role";
    inline constexpr const char* group = "group";
    inline constexpr const char* gain = "gain";
    inline constexpr const char* hpfFreq = "hpf_freq";
    inline constexpr const char* hpfOn = "hpf_on";
    inline constexpr const char* dynOn = "dyn_on";
    inline constexpr const char* dynThresh = "dyn_thresh";
    inline constexpr const char* scRatio = "sc_ratio";
    inline constexpr const char* driveAlgo = "drive_algo";
    inline constexpr const char* osFactor = "os_factor";
    inline constexpr const char* scFocus = "sc_focus";
    inline constexpr const char* tpSafe = "tp_safe";
    inline constexpr const char* tpCeiling = "tp_ceiling";
    inline constexpr const char* linkLookahead = "link_lookahead";
    inline constexpr const char* delta = "delta";
} // namespace ids

enum class Role { kick = 0, bass = 1 };

/** The host parameters, in the order the host lists them: the first release's nineteen, then those
    added since (each with its version hint). */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Plain values of the parameters the engine reads, taken once per block. */
struct BlockParameters
{
    bool learn = false;
    float gravity = 0.0f, pivot = 100.0f;
    bool autogain = true;
    float volume = 0.0f, slope = 0.707f;
    int role = 1;
    int group = 0;
    float gain = 0.0f, hpfFreq = 0.0f;
    bool hpfOn = false, dynOn = false;
    float dynThresh = 0.0f, scRatio = 4.0f, scFocus = 1.2f;
    bool tpSafe = true;
    float tpCeiling = -0.5f;
    bool linkLookahead = false;
    bool delta = false;
};

/** The raw value pointers of the parameters the engine reads, looked up once. A pointer the
    tree does not hold stays null and reads as its fallback. */
class ParameterCache
{
public:
    explicit ParameterCache (juce::AudioProcessorValueTreeState& tree);

    BlockParameters read() const noexcept;

    /** Role index, rounded; Bass when the parameter is missing. */
    int roleIndex() const noexcept;
    /** Group index 0..3 from the 1..4 parameter value, truncated. */
    int groupIndex() const noexcept;

    static int groupIndexFrom (float rawGroup) noexcept;

    std::atomic<float>* learn, *gravity, *pivot, *autogain, *volume, *slope, *role, *group, *gain,
        *hpfFreq, *hpfOn, *dynOn, *dynThresh, *scRatio, *scFocus, *tpSafe, *tpCeiling;
    std::atomic<float>* linkLookahead, *delta;
};
} // namespace kv3
