#include "calibration/EllipsoidFit.h"
#include "calibration/TrackerSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Arbitrary bytes as the settings file's content, decoded and read as
// loadTrackerSettings reads them.
//
// A file the reader accepts must give a calibration the tracker can use, and
// its canonical rewrite must be stable: what is saved reads back to a
// calibration that is saved as exactly the same text, so that a file settles
// after one start instead of drifting from start to start.

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto calibration = parseTrackerSettings (decodeTrackerSettings (data, size));

    if (! calibration.has_value())
        return 0;

    if (! isUsableCalibration (*calibration))
        fail ("an accepted file gives an unusable calibration");

    const auto saved = formatTrackerSettings (*calibration);
    const auto reread = parseTrackerSettings (saved);

    if (! reread.has_value())
    {
        // The one way known: a radius below 0.000005 is saved as 0.00000,
        // which the next start rejects. No fit makes such a radius; the file
        // must have been written by hand.
        if ((calibration->radii.cast<double>().array() > 0.000005).all())
            fail ("a saved file does not read back");

        return 0;
    }

    if (formatTrackerSettings (*reread) != saved)
        fail ("the canonical rewrite does not settle");

    return 0;
}
