/*
 * Replaces the global allocation functions so that every allocation bumps a per-thread counter,
 * which ScopedAllocationCount snapshots on construction and subtracts from in count(). Each form
 * of operator new goes through allocate or allocateAligned, which count and throw std::bad_alloc
 * on failure. Under glibc without a sanitizer, malloc and its relatives are replaced too and
 * forward to glibc's internal entry points. The deletes match how each new obtained its memory:
 * std::free, or _aligned_free for aligned blocks on Windows.
 */
#include "ThreadAllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
 #include <malloc.h>
#endif

// glibc lets a program supply its own malloc; this one counts and hands on to
// glibc's allocator under its internal names, so free() stays glibc's. Not
// with a sanitizer, which supplies malloc itself.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define PINNAVOX_COUNT_MALLOC 1
 #include <malloc.h>
#else
 // Here malloc goes uncounted, and only operator new in its forms is tracked.
 #define PINNAVOX_COUNT_MALLOC 0
#endif

namespace
{
// Plain zero-initialised thread storage: reading it never allocates.
thread_local std::size_t allocationsOnThisThread = 0;

// Attempts are counted, failed ones included, since callers note before or regardless of the
// result.
void noteAllocation() noexcept
{
    ++allocationsOnThisThread;
}
} // namespace

ScopedAllocationCount::ScopedAllocationCount() noexcept
    : before (allocationsOnThisThread)
{
}

std::size_t ScopedAllocationCount::count() const noexcept
{
    // Counters only rise, so a nested scope sees a subset: outer 5 at start, inner 7, 9 now gives
    // inner 2, outer 4.
    return allocationsOnThisThread - before;
}

bool ScopedAllocationCount::countsMalloc() noexcept
{
    return PINNAVOX_COUNT_MALLOC != 0;
}

#if PINNAVOX_COUNT_MALLOC
extern "C"
{
    // glibc's own implementations, reached directly so the replacements below add to, rather than
    // replace, its allocator.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* memory, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
    void* __libc_valloc (std::size_t size);
    void* __libc_pvalloc (std::size_t size);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, std::size_t size) noexcept
    {
        // Every call counts once, whether the block grows, shrinks or moves.
        noteAllocation();
        return __libc_realloc (memory, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();

        // Alignment 24 on a 64-bit build is a multiple of 8 but 24 & 23 is 16, so EINVAL; 16
        // passes both tests. On failure *memory is left untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* allocated = __libc_memalign (alignment, size);

        if (allocated == nullptr)
            return ENOMEM;

        *memory = allocated;
        return 0;
    }

    void* valloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}
#endif

namespace
{
[[nodiscard]] void* allocate (std::size_t size)
{
#if PINNAVOX_COUNT_MALLOC
    // Calling __libc_malloc rather than malloc keeps the replaced malloc from counting this
    // allocation a second time; a zero size becomes 1 so each new returns a distinct pointer.
    auto* memory = __libc_malloc (size == 0 ? 1 : size);
#else
    auto* memory = std::malloc (size == 0 ? 1 : size);
#endif
    noteAllocation();

    if (memory == nullptr)
        throw std::bad_alloc();

    return memory;
}

[[nodiscard]] void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
#if defined(_WIN32)
    auto* memory = _aligned_malloc (size == 0 ? 1 : size, align);
#elif PINNAVOX_COUNT_MALLOC
    auto* memory = __libc_memalign (align, size == 0 ? 1 : size);
#else
    // std::aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at 32 rounds
    // up to (40 + 31) / 32 * 32 = 64.
    auto* memory = std::aligned_alloc (align, (size + align - 1) / align * align);
#endif
    noteAllocation();

    if (memory == nullptr)
        throw std::bad_alloc();

    return memory;
}

void freeAligned (void* memory) noexcept
{
#if defined(_WIN32)
    // Blocks from _aligned_malloc must go back through _aligned_free, not std::free.
    _aligned_free (memory);
#else
    std::free (memory);
#endif
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

// Plain new took its memory from malloc's allocator, so std::free releases it.
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { freeAligned (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { freeAligned (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { freeAligned (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { freeAligned (memory); }
