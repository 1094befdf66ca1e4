#pragma once

#include <cstddef>

/** Heap allocations made through operator new (any form) since the process
    started, counted by replacing the global allocation functions for the
    whole benchmark executable. Compare two readings around a timed loop to
    show that the code under test does not allocate. Safe from any thread. */
[[nodiscard]] std::size_t allocationCount() noexcept;
