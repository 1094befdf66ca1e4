#pragma once

/** Finds a file compiled into the executable by its resource name: the file
    name with its dot replaced by an underscore ("roomsetup_png"). The lookup is
    case-sensitive and decided by the name's 32-bit hash alone.

    Returns the bytes (static lifetime, read-only) and sets size to their count,
    or returns nullptr and sets size to 0 for an unknown name. Safe from any
    thread. */
[[nodiscard]] const char* findEmbeddedResource (const char* resourceName, int& size);

/** The 32-bit hash that decides the lookup: h = 31 * h + c over the name's
    bytes taken as signed 8-bit values, wrapping modulo 2^32. */
[[nodiscard]] constexpr unsigned int embeddedResourceNameHash (const char* name) noexcept
{
    unsigned int h = 0;

    for (; *name != 0; ++name)
        h = 31u * h + static_cast<unsigned int> (static_cast<signed char> (*name));

    return h;
}
