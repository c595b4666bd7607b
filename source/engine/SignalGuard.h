#pragma once

namespace kv3
{
/** True when any of the n samples is NaN or infinite. Reads the bits, so it holds whatever the
    floating-point mode, and the loop stays branch-free for the common clean block. */
bool hasNonFinite (const float* samples, int n) noexcept;

/** Replaces NaN and infinite samples by 0. A host or an upstream plug-in that sends them must not
    poison the filters, the analyser or the group's kick data: a sample the engine never sees leaves
    no trace, so the next clean sample is processed exactly as if a 0 had arrived. */
void replaceNonFinite (float* samples, int n) noexcept;
} // namespace kv3
