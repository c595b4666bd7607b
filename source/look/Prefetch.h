#pragma once

#include <cstddef>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    #include <xmmintrin.h>
#endif

namespace kv3
{
/** Asks for the cache line of an address ahead of its use: a hint, without effect where the
    compiler offers none. */
inline void prefetch (const void* address) noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    // as an instruction of its own: the compiler drops a prefetch builtin whose address it finds unused
    asm volatile ("prefetcht0 %0" : : "m" (*static_cast<const char*> (address)));
#elif defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch (address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch (static_cast<const char*> (address), _MM_HINT_T0);
#else
    (void) address;
#endif
}

/** Asks for the cache lines of some bytes ahead of their use. Pictures larger than the cache are
    read in short runs from row to row, too short for the processor to foresee. */
inline void prefetchBytes (const void* start, size_t bytes) noexcept
{
    const auto* p = static_cast<const char*> (start);
    constexpr size_t line = 64;
    const size_t lines = (bytes + line - 1) / line;
    for (size_t i = 0; i < lines; ++i)
        prefetch (p + i * line);
    prefetch (p + bytes - 1);
}
} // namespace kv3
