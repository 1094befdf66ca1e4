#pragma once

#include <cstddef>

/** Counts the heap allocations that the calling thread makes while it
    exists. A test program that links ThreadAllocationCounter.cpp has its
    global allocation functions replaced for this: operator new in every
    form, and where the C library allows it (glibc, without a sanitizer)
    malloc and its relatives as well, which JUCE's own containers call
    directly. Allocations on other threads are not counted. */
class ScopedAllocationCount final
{
public:
    ScopedAllocationCount() noexcept;

    /** Allocations on this thread since construction. */
    [[nodiscard]] std::size_t count() const noexcept;

    /** Whether malloc and its relatives are counted, not only operator new. */
    [[nodiscard]] static bool countsMalloc() noexcept;

private:
    const std::size_t before;
};
