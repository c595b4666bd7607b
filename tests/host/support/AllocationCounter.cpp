/*
 * Outside sanitizer builds, replaces the C allocator and every global operator new and delete with
 * thin wrappers over glibc's own routines, so each allocation passes through note(). While an
 * AllocationScope is alive on a thread, note() counts each allocation made on that thread and
 * keeps the call stacks of the first 64. countByPluginCode and describe later turn those saved
 * return addresses into module paths and demangled function names. They do this by reading each
 * module's full ELF symbol table, with counting switched off so that their own allocations are not
 * counted. All counting state is thread_local, so a scope sees only allocations made on its own
 * thread.
 */
#include "support/AllocationCounter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

// glibc's own allocator, which the replacements below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Allocations beyond this many are still counted but not recorded, so countByPluginCode and
// describe only ever see the first 64.
constexpr int maxRecorded = 64;
// Stacks deeper than this are cut off, so a plug-in frame lying further than 40 calls below the
// allocation is not seen.
constexpr int maxFrames = 40;

// One captured call stack; only the first depth entries of frames are valid.
struct Stack
{
    int depth;
    std::array<void*, maxFrames> frames;
};

// Plain thread-locals with constant initialisers: reading them never allocates.
thread_local bool counting = false;
// Guards against re-entry: backtrace can itself allocate, and that nested allocation must neither
// be counted nor start filling another slot while this one is half written.
thread_local bool insideNote = false;
thread_local int allocations = 0;
thread_local int recorded = 0;
// Fixed storage, so recording a stack needs no heap allocation of its own.
thread_local std::array<Stack, maxRecorded> stacks {};

// Every allocation made while counting is on raises the count, but a stack is stored only while
// fewer than 64 are recorded; the 65th allocation raises allocations to 65 and leaves recorded at
// 64.
[[maybe_unused]] void note() noexcept
{
    if (! counting || insideNote)
        return;
    insideNote = true;
    ++allocations;
    if (recorded < maxRecorded)
    {
        auto& stack = stacks[(size_t) recorded++];
        stack.depth = backtrace (stack.frames.data(), maxFrames);
    }
    insideNote = false;
}

[[maybe_unused]] void* allocateOrThrow (size_t size)
{
    note();
    // A zero-byte request becomes one byte so operator new still returns a distinct non-null
    // pointer; a null from glibc becomes std::bad_alloc, as the throwing forms require.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    note();
    // Casting the align_val_t enum to size_t yields the requested alignment in bytes, which
    // memalign takes first.
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

/** Function symbols of a module's full symbol table (the dynamic one hides the module's internals). */
class ModuleSymbols
{
public:
    // Reads the whole file into memory, then checks that it is a 64-bit ELF whose section header
    // table fits inside it. From each SHT_SYMTAB section it collects every function symbol with a
    // non-zero size, naming each through the string table its sh_link points to. Every offset is
    // checked against the image size before use. Any failed check just leaves the list short or
    // empty, and nameAt then returns an empty name.
    explicit ModuleSymbols (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> image ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        if (image.size() < sizeof (Elf64_Ehdr))
            return;
        const auto* header = reinterpret_cast<const Elf64_Ehdr*> (image.data());
        if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
            || header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > image.size())
            return;
        const auto* sections = reinterpret_cast<const Elf64_Shdr*> (image.data() + header->e_shoff);

        for (int s = 0; s < header->e_shnum; ++s)
        {
            if (sections[s].sh_type != SHT_SYMTAB || sections[s].sh_link >= header->e_shnum)
                continue;
            const auto& table = sections[s];
            const auto& names = sections[table.sh_link];
            if (table.sh_offset + table.sh_size > image.size() || names.sh_offset + names.sh_size > image.size())
                continue;
            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (image.data() + table.sh_offset);
            for (size_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
                if (ELF64_ST_TYPE (symbols[k].st_info) == STT_FUNC && symbols[k].st_size > 0
                    && symbols[k].st_name < names.sh_size)
                    functions.push_back ({ symbols[k].st_value, symbols[k].st_size,
                                           demangled (image.data() + names.sh_offset + symbols[k].st_name) });
        }
        // Sorting by start address is what lets nameAt use a binary search.
        std::sort (functions.begin(), functions.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    }

    // Takes the last function starting at or before offset and accepts it only if offset falls
    // inside its size. With functions at 0x100 (size 0x20) and 0x200, offset 0x130 finds the first
    // one but lies past 0x120, so the result is empty.
    std::string nameAt (uintptr_t offset) const
    {
        auto it = std::upper_bound (functions.begin(), functions.end(), offset,
                                    [] (uintptr_t value, const Function& f) { return value < f.start; });
        if (it == functions.begin())
            return {};
        --it;
        return offset < it->start + it->size ? it->name : std::string();
    }

private:
    struct Function
    {
        uintptr_t start, size;
        std::string name;
    };

    static std::string demangled (const char* name)
    {
        int status = 0;
        // __cxa_demangle returns a malloc'd buffer, freed here through std::free; a non-zero
        // status (for example a plain C symbol) keeps the raw name.
        std::unique_ptr<char, void (*) (void*)> text (abi::__cxa_demangle (name, nullptr, nullptr, &status), std::free);
        return status == 0 && text != nullptr ? std::string (text.get()) : std::string (name);
    }

    std::vector<Function> functions;
};

struct Frame
{
    std::string module, function;
};

// Matches on the file name at the end of the path only, so a module named KV-3.so in any folder
// qualifies.
bool isPluginModule (const std::string& path)
{
    const std::string ending = "/KV-3.so";
    return path.size() >= ending.size() && path.compare (path.size() - ending.size(), ending.size(), ending) == 0;
}

// The static map keeps each module's parsed table for the rest of the process, so every file is
// read once. With onlyPluginModule set, frames in other modules return just their path and their
// files are never parsed.
Frame symbolise (void* returnAddress, bool onlyPluginModule = false)
{
    static std::map<std::string, ModuleSymbols> modules;
    // a return address points after the call; look up the call itself
    const auto address = reinterpret_cast<uintptr_t> (returnAddress) - 1;
    Dl_info info {};
    // An address that lies in no loaded module gives module "?" and an empty function name.
    if (dladdr (reinterpret_cast<void*> (address), &info) == 0 || info.dli_fname == nullptr)
        return { "?", {} };

    const std::string path (info.dli_fname);
    if (onlyPluginModule && ! isPluginModule (path))
        return { path, {} };
    auto found = modules.find (path);
    if (found == modules.end())
        found = modules.emplace (path, ModuleSymbols (path)).first;
    // Symbol values are looked up as offsets from the module's load base, hence the subtraction of
    // dli_fbase.
    return { path, found->second.nameAt (address - reinterpret_cast<uintptr_t> (info.dli_fbase)) };
}

// A frame counts as the plug-in's own only if it lies in the plug-in module and its demangled name
// starts with the processor class or the kv3 namespace; framework wrapper code inside the same
// module fails the name test.
bool isPluginCode (const Frame& frame)
{
    return isPluginModule (frame.module)
        && (frame.function.rfind ("KV3AudioProcessor::", 0) == 0 || frame.function.rfind ("kv3::", 0) == 0);
}

/** Runs f with counting switched off on this thread (symbolising allocates). */
template <typename F>
auto uncounted (F&& f)
{
    // Restores the previous state rather than forcing it on, so using this while counting is
    // already off leaves it off.
    const bool was = counting;
    counting = false;
    auto result = f();
    counting = was;
    return result;
}
} // namespace

// A sanitizer brings its own allocator: replacing it there would break the process, so such builds
// count nothing (and the allocation tests skip).
#if ! KV3_SANITIZED
extern "C"
{
// Defined with C linkage, so calls to malloc, calloc and realloc in this process land here, count
// once each, then forward to glibc.
void* malloc (size_t size) noexcept
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size) noexcept
{
    note();
    return __libc_realloc (p, size);
}

// Frees are not noted; only acquisitions count.
void free (void* p) noexcept { __libc_free (p); }
}

// The throwing forms share allocateOrThrow; the nothrow forms below call glibc directly and return
// null on failure instead of throwing.
void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// Every delete form ignores the size and alignment arguments and frees through glibc, which also
// takes blocks obtained from memalign.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }

#endif

namespace kv3host
{
bool AllocationScope::available() noexcept
{
    // KV3_SANITIZED is a build-time value, tested by the #if above as well, so this and the
    // replaced allocator always agree.
    return ! KV3_SANITIZED;
}

// The warm-up backtrace runs before counting is switched on, so the unwinder's first-use
// allocations are left out. The counters are thread-wide, so a second scope on the same thread
// resets them, and whichever scope is destroyed first switches counting off for both.
AllocationScope::AllocationScope()
{
    // the unwinder loads its support library on first use
    void* warmUp[2];
    backtrace (warmUp, 2);
    allocations = 0;
    recorded = 0;
    counting = true;
}

AllocationScope::~AllocationScope() { counting = false; }

// Reads the live counter, so the value keeps rising while the scope lives, and it includes
// allocations made by the test body itself.
int AllocationScope::count() const { return allocations; }

// Each recorded stack counts at most once: on the first frame that symbolises as plug-in code, the
// loop breaks. Frame 0 is skipped because it lies inside note itself.
int AllocationScope::countByPluginCode() const
{
    return uncounted ([] {
        int found = 0;
        for (int a = 0; a < recorded; ++a)
        {
            const auto& stack = stacks[(size_t) a];
            for (int f = 1; f < stack.depth; ++f)
                if (isPluginCode (symbolise (stack.frames[(size_t) f], true)))
                {
                    ++found;
                    break;
                }
        }
        return found;
    });
}

// Prints up to maxAllocations stacks, each limited to frames 1 to 11. Each frame is shown as its
// demangled name (or "?") followed by the module's file name without its folder.
std::string AllocationScope::describe (int maxAllocations) const
{
    return uncounted ([maxAllocations] {
        std::ostringstream text;
        for (int a = 0; a < std::min (recorded, maxAllocations); ++a)
        {
            text << "\nallocation " << a + 1 << ":";
            const auto& stack = stacks[(size_t) a];
            for (int f = 1; f < std::min (stack.depth, 12); ++f)
            {
                const auto frame = symbolise (stack.frames[(size_t) f]);
                text << "\n    " << (frame.function.empty() ? "?" : frame.function) << "  ("
                     << frame.module.substr (frame.module.find_last_of ('/') + 1) << ")";
            }
        }
        return text.str();
    });
}
} // namespace kv3host
