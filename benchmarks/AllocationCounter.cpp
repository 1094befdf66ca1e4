#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaceable global allocation functions, counting every call. The
// array and nothrow forms of libstdc++ forward to these, so replacing them
// catches every allocation made through new.

namespace
{
std::atomic<std::size_t> allocations { 0 };

[[nodiscard]] void* allocate (std::size_t size, std::size_t alignment)
{
    allocations.fetch_add (1, std::memory_order_relaxed);

    // aligned_alloc wants a non-zero size that is a multiple of the alignment.
    const auto roundedSize = (size + alignment - 1) / alignment * alignment;
    auto* memory = alignment <= alignof (std::max_align_t) ? std::malloc (size == 0 ? 1 : size)
                                                           : std::aligned_alloc (alignment, roundedSize == 0 ? alignment : roundedSize);

    if (memory == nullptr)
        throw std::bad_alloc();

    return memory;
}
} // namespace

std::size_t allocationCount() noexcept
{
    return allocations.load (std::memory_order_relaxed);
}

void* operator new (std::size_t size)
{
    return allocate (size, alignof (std::max_align_t));
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocate (size, static_cast<std::size_t> (alignment));
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
