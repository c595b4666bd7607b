#include "link/KeyRing.h"

namespace kv3
{
namespace
{
    constexpr auto publish = std::memory_order_release;
    constexpr auto take = std::memory_order_acquire;
} // namespace

void KeyRing::write (std::uint32_t owner, std::int64_t step, const KeyStep& published) noexcept
{
    auto& e = entries[indexOf (step)];
    const auto sequence = e.sequence.load (std::memory_order_relaxed);
    e.sequence.store (sequence + 1, std::memory_order_relaxed);

    // release stores: a reader that sees any of them also sees the odd count before them
    e.step.store (step, publish);
    e.owner.store (owner, publish);
    e.span.store ((std::int32_t) ((published.end << 16) | published.begin), publish);
    e.level.store (published.values.level, publish);
    for (size_t m = 0; m < e.bands.size(); ++m)
        e.bands[m].store (published.values.bands[m], publish);

    e.sequence.store (sequence + 2, publish);
}

bool KeyRing::read (std::uint32_t owner, std::int64_t step, KeyStep& out) const noexcept
{
    const auto& e = entries[indexOf (step)];
    const auto before = e.sequence.load (take);
    if ((before & 1u) != 0 || e.step.load (take) != step || e.owner.load (take) != owner)
        return false;

    // acquire loads: the second look at the count cannot move before them
    const auto span = e.span.load (take);
    out.begin = span & 0xffff;
    out.end = (span >> 16) & 0xffff;
    out.values.level = e.level.load (take);
    for (size_t m = 0; m < e.bands.size(); ++m)
        out.values.bands[m] = e.bands[m].load (take);

    return e.sequence.load (std::memory_order_relaxed) == before;
}
} // namespace kv3
