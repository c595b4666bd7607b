#include "link/KeyRing.h"

namespace kv3
{
void KeyRing::write (std::uint32_t owner, std::int64_t step, const KeyStep& published) noexcept
{
    auto& e = entries[indexOf (step)];
    const auto sequence = e.sequence.load (std::memory_order_relaxed);
    e.sequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    e.step = step;
    e.owner = owner;
    e.span = (std::int32_t) ((published.end << 16) | published.begin);
    e.level = published.values.level;
    for (size_t m = 0; m < e.bands.size(); ++m)
        e.bands[m] = published.values.bands[m];

    e.sequence.store (sequence + 2, std::memory_order_release);
}

bool KeyRing::read (std::uint32_t owner, std::int64_t step, KeyStep& out) const noexcept
{
    const auto& e = entries[indexOf (step)];
    const auto before = e.sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0 || e.step.get() != step || e.owner.get() != owner)
        return false;

    const auto span = e.span.get();
    out.begin = span & 0xffff;
    out.end = (span >> 16) & 0xffff;
    out.values.level = e.level.get();
    for (size_t m = 0; m < e.bands.size(); ++m)
        out.values.bands[m] = e.bands[m].get();

    std::atomic_thread_fence (std::memory_order_acquire);
    return e.sequence.load (std::memory_order_relaxed) == before;
}
} // namespace kv3
