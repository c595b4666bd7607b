#pragma once

#include <atomic>

namespace kv3
{
/** A value shared between threads without ordering: one relaxed load or store per access.
    Used for meters, spectra and learned values that a reader may see from different blocks. */
template <typename T>
class Relaxed
{
public:
    constexpr Relaxed (T initial = T {}) noexcept : value (initial) {}
    Relaxed (const Relaxed&) = delete;
    Relaxed& operator= (const Relaxed&) = delete;

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T v) noexcept { value.store (v, std::memory_order_relaxed); }

    operator T() const noexcept { return get(); }
    Relaxed& operator= (T v) noexcept { set (v); return *this; }

private:
    std::atomic<T> value;
};
} // namespace kv3
