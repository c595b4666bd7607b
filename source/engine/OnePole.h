#pragma once

namespace kv3
{
/** The one-pole glide v <- (1 - a) * target + a * v used by the engine's fades. A step that leaves v
    unchanged leaves it unchanged for ever after (the next value depends on v alone), so a settled glide
    needs no recursion: the same values, without the sample-by-sample chain. */
struct OnePole
{
    static float step (float v, float target, float a) noexcept { return (1.0f - a) * target + a * v; }

    /** True when every further step gives v again. */
    static bool settled (float v, float target, float a) noexcept { return step (v, target, a) == v; }

    /** Writes the next n values into values and returns the last (v itself when n is 0). */
    static float run (float v, float target, float a, float* values, int n) noexcept
    {
        int i = 0;
        for (; i < n; ++i)
        {
            const float next = step (v, target, a);
            values[i] = next;
            if (next == v)
                break;
            v = next;
        }
        for (++i; i < n; ++i)
            values[i] = v;
        return v;
    }
};
} // namespace kv3
