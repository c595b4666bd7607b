#pragma once

// Counts heap allocations made on one thread. The test executable replaces the global operator new
// and the C allocator; a module loaded into the process (the plug-in) resolves both to these, so its
// allocations are seen as well. Each allocation's call stack is kept (for the first few hundred), so
// that allocations of the plug-in's own code can be told apart from those of the framework's VST3
// layers around it, which live in the same module.

#include <string>

namespace kv3host
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    /** False in sanitizer builds, whose allocator cannot be replaced. */
    static bool available() noexcept;

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    /** Every allocation (operator new, malloc, calloc, realloc) made on this thread since construction. */
    int count() const;

    /** Recorded allocations made while the plug-in's own code (the processor class or the kv3
        namespace, inside the loaded module) was on the call stack. */
    int countByPluginCode() const;

    /** The call stacks of the recorded allocations, symbolised, for failure messages. */
    std::string describe (int maxAllocations = 4) const;
};
} // namespace kv3host
