#include "hrtf/SofaFile.h"

#include "wizard/AppInfo.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cstdio>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
constexpr const char* kSofaFilePrefix = "PinnavoxHRTF";
constexpr const char* kSofaFileSuffix = ".sofa";

// Data.IR is stored in chunks of whole measurements of about this size, each
// shuffled and deflated on its own. libmysofa, which many renderers load
// SOFA files with, reads deflated chunks only with the shuffle filter in
// front (without it, it returns garbage), and both halve the file: the low
// bytes of a double made from a float are zero. Level 1 packs as tightly as
// higher levels here, in less time.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr int kDeflateLevel = 1;

// The file goes to the disk in blocks of this size, with a chance to stop between them.
constexpr size_t kWriteBlockBytes = 1024 * 1024;

constexpr const char* kLicense = "No license provided, ask the author for permission";

/** netCDF, and HDF5 beneath it, keep global state and serve one caller at a time. */
std::mutex& netcdfLock()
{
    static std::mutex lock;
    return lock;
}

juce::Result stopped()
{
    return juce::Result::fail ("Stopped before the HRTF file was complete; no file was written.");
}

juce::Result alreadyExists (const juce::File& destination)
{
    return juce::Result::fail (destination.getFullPathName() + " already exists, and an HRTF file never replaces another file.");
}

/** Why a write failed, in the user's terms where the system's error says more than its text. */
juce::Result writeFailure (const juce::File& file, int systemError, const juce::String& detail)
{
    const auto where = " (" + file.getFullPathName() + ": " + detail + ")";

    switch (systemError)
    {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return juce::Result::fail ("There is no room left on the disk for the HRTF file" + where + ".");
        case EFBIG:
            return juce::Result::fail ("The HRTF file would be larger than this system lets a file grow" + where + ".");
        case EACCES:
        case EPERM:
        case EROFS:
            return juce::Result::fail ("The HRTF file may not be written into this folder" + where + ".");
        default:
            return juce::Result::fail ("The HRTF file could not be written" + where + ".");
    }
}

/** The last error of the system, as the errno value that means the same, where there is one. */
int lastSystemError()
{
#if JUCE_WINDOWS
    switch (::GetLastError())
    {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        default:
            return 0;
    }
#else
    return errno;
#endif
}

//==============================================================================
juce::Result checkSet (const SofaHrirSet& set)
{
    const auto measurements = set.sourcePositions.size();

    if (measurements == 0)
        return juce::Result::fail ("The HRTF holds no directions.");

    if (set.irLength <= 0)
        return juce::Result::fail ("The HRTF's impulse responses hold no taps.");

    if (! std::isfinite (set.sampleRateHz) || set.sampleRateHz <= 0.0)
        return juce::Result::fail ("The HRTF's sampling rate (" + juce::String (set.sampleRateHz) + " Hz) is not a rate.");

    const auto taps = static_cast<size_t> (set.irLength);

    if (set.impulseResponses.size() != measurements * 2 * taps)
        return juce::Result::fail ("The HRTF holds " + juce::String (set.impulseResponses.size()) + " samples where "
                                   + juce::String (measurements) + " directions of two ears with " + juce::String (taps)
                                   + " taps each need " + juce::String (measurements * 2 * taps) + ".");

    if (! set.delaysSamples.empty() && set.delaysSamples.size() != measurements * 2)
        return juce::Result::fail ("The HRTF holds " + juce::String (set.delaysSamples.size()) + " delays where "
                                   + juce::String (measurements) + " directions of two ears need "
                                   + juce::String (measurements * 2) + ".");

    const auto notFinite = [] (auto value)
    { return ! std::isfinite (value); };

    if (const auto bad = std::find_if (set.impulseResponses.begin(), set.impulseResponses.end(), notFinite);
        bad != set.impulseResponses.end())
        return juce::Result::fail ("The impulse response of direction "
                                   + juce::String (static_cast<size_t> (bad - set.impulseResponses.begin()) / (2 * taps) + 1)
                                   + " holds a value that is not a number.");

    if (std::any_of (set.delaysSamples.begin(), set.delaysSamples.end(), notFinite))
        return juce::Result::fail ("The HRTF holds a delay that is not a number.");

    for (size_t m = 0; m < measurements; ++m)
    {
        const auto& p = set.sourcePositions[m];

        if (! std::isfinite (p.azimuthDeg) || ! (p.elevationDeg >= -90.0 && p.elevationDeg <= 90.0)
            || ! std::isfinite (p.distanceM) || p.distanceM <= 0.0)
            return juce::Result::fail ("Direction " + juce::String (m + 1) + " (azimuth " + juce::String (p.azimuthDeg)
                                       + ", elevation " + juce::String (p.elevationDeg) + ", distance "
                                       + juce::String (p.distanceM) + " m) is not a direction SOFA can hold.");
    }

    return juce::Result::ok();
}

/** Within [0, 360), as most SOFA files and the tools that show them have it. */
double normalisedAzimuth (double degrees)
{
    auto azimuth = std::fmod (degrees, 360.0);

    if (azimuth < 0.0)
        azimuth += 360.0;

    return azimuth >= 360.0 ? 0.0 : azimuth;
}

//==============================================================================
/** Bob Jenkins' lookup3 hash (hashlittle, initial value 0): the checksum
    HDF5 puts on its metadata. */
juce::uint32 lookup3 (const juce::uint8* key, size_t length)
{
    const auto rotate = [] (juce::uint32 x, int k)
    { return (x << k) | (x >> (32 - k)); };
    const auto mix = [&rotate] (juce::uint32& x, juce::uint32& z, juce::uint32 y, int k)
    {
        x -= z;
        x ^= rotate (z, k);
        z += y;
    };
    const auto finalMix = [&rotate] (juce::uint32& x, juce::uint32 y, int k)
    {
        x ^= y;
        x -= rotate (y, k);
    };

    // The next (up to) four bytes as a little-endian word.
    const auto word = [key] (size_t at, size_t available)
    {
        juce::uint32 value = 0;

        for (size_t i = 0; i < 4 && i < available; ++i)
            value |= static_cast<juce::uint32> (key[at + i]) << (8 * i);

        return value;
    };

    juce::uint32 a = 0xdeadbeefu + static_cast<juce::uint32> (length);
    juce::uint32 b = a, c = a;
    size_t at = 0;

    for (; length - at > 12; at += 12)
    {
        a += word (at, 4);
        b += word (at + 4, 4);
        c += word (at + 8, 4);
        mix (a, c, b, 4);
        mix (b, a, c, 6);
        mix (c, b, a, 8);
        mix (a, c, b, 16);
        mix (b, a, c, 19);
        mix (c, b, a, 4);
    }

    const auto rest = length - at;

    if (rest == 0)
        return c;

    a += word (at, rest);
    b += rest > 4 ? word (at + 4, rest - 4) : 0;
    c += rest > 8 ? word (at + 8, rest - 8) : 0;
    finalMix (c, b, 14);
    finalMix (a, c, 11);
    finalMix (b, a, 25);
    finalMix (c, b, 16);
    finalMix (a, c, 4);
    finalMix (b, a, 14);
    finalMix (c, b, 24);
    return c;
}

/** HDF5 1.10's copy of a file's image clears the superblock's flag that the
    file is open for writing, but keeps the checksum made with the flag set:
    HDF5 then refuses the copy as corrupt (libmysofa, which checks nothing,
    reads it). A superblock of version 2 or 3 carries its checksum right
    after the bytes it covers. */
void repairSuperblockChecksum (std::vector<char>& image)
{
    static constexpr juce::uint8 signature[] = { 0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n' };
    auto* const bytes = reinterpret_cast<juce::uint8*> (image.data());

    if (image.size() < 12 || std::memcmp (bytes, signature, sizeof (signature)) != 0 || (bytes[8] != 2 && bytes[8] != 3))
        return;

    // Signature, version, the sizes of offsets and lengths, the flags; then
    // four addresses: base, superblock extension, end of file, root group.
    const auto covered = 12 + 4 * static_cast<size_t> (bytes[9]);

    if (image.size() < covered + 4)
        return;

    const auto checksum = lookup3 (bytes, covered);

    for (size_t i = 0; i < 4; ++i)
        bytes[covered + i] = static_cast<juce::uint8> (checksum >> (8 * i));
}

/** Makes the whole file in memory through netCDF (HDF5's core driver, with
    no file behind it) and copies its bytes into image. Nothing touches the
    disk here: writing the bytes is the caller's, where every error of the
    disk can be told apart, and nothing half-written stays inside a library
    (which, handed a full disk, would fail to close the file, report on the
    console, and keep its memory). */
juce::Result makeImage (const SofaHrirSet& set, const std::function<bool()>& stopRequested, std::vector<char>& image)
{
    const std::lock_guard<std::mutex> lock (netcdfLock());

    int ncid = -1;
    bool open = false;
    juce::String failedStep;

    // The first failure is kept; the calls after it fail as well, or do no harm.
    const auto check = [&] (int status, const char* what)
    {
        if (status != NC_NOERR && failedStep.isEmpty())
            failedStep = juce::String (what) + ": " + nc_strerror (status);

        return status == NC_NOERR;
    };

    const auto failure = [&]
    {
        if (open)
            nc_abort (ncid);

        return juce::Result::fail ("The HRTF file could not be made (" + failedStep + ").");
    };

    const auto measurements = set.sourcePositions.size();
    const auto taps = static_cast<size_t> (set.irLength);

    // The name only tells this file apart from any other HDF5 file that the
    // process has open; no file of that name is made. The image grows in
    // steps of a tenth of the unpacked responses, which it stays below.
    const auto name = "pinnavox-sofa-" + juce::Uuid().toString() + ".nc";
    const auto expectedSize = measurements * 2 * taps * sizeof (double) + 64 * 1024;
    size_t chunkSizeHint = 0;

    if (! check (nc__create (name.toRawUTF8(), NC_NETCDF4 | NC_DISKLESS, expectedSize, &chunkSizeHint, &ncid), "creating the file in memory"))
        return failure();

    open = true;

    // Every value is written, so nothing is filled first.
    int previousFillMode = 0;
    check (nc_set_fill (ncid, NC_NOFILL, &previousFillMode), "setting the fill mode");

    const auto text = [&] (int variable, const char* attribute, const juce::String& value)
    {
        const auto* utf8 = value.toRawUTF8();
        check (nc_put_att_text (ncid, variable, attribute, std::strlen (utf8), utf8), attribute);
    };

    // The global attributes, in the order of the convention's table.
    const auto libraryVersion = juce::String (nc_inq_libvers()).upToFirstOccurrenceOf (" ", false, false);
    const auto now = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
    const auto listener = set.listenerShortName.trim();
    const juce::String application (kApplicationName);
    const juce::String version (kApplicationVersion);

    text (NC_GLOBAL, "Conventions", "SOFA");
    text (NC_GLOBAL, "Version", "2.0");
    text (NC_GLOBAL, "SOFAConventions", "SimpleFreeFieldHRIR");
    text (NC_GLOBAL, "SOFAConventionsVersion", "1.0");
    text (NC_GLOBAL, "APIName", application + " SOFA writer on netCDF-C " + libraryVersion);
    text (NC_GLOBAL, "APIVersion", version);
    text (NC_GLOBAL, "ApplicationName", application);
    text (NC_GLOBAL, "ApplicationVersion", version);
    text (NC_GLOBAL, "AuthorContact", {});
    text (NC_GLOBAL, "Comment", set.comment.isNotEmpty() ? set.comment : "Written by " + application + " " + version + ".");
    text (NC_GLOBAL, "DataType", "FIR");
    text (NC_GLOBAL, "License", kLicense);
    text (NC_GLOBAL, "Organization", {});
    text (NC_GLOBAL, "RoomType", "free field");
    text (NC_GLOBAL, "DateCreated", now);
    text (NC_GLOBAL, "DateModified", now);
    text (NC_GLOBAL, "Title", listener.isNotEmpty() ? "HRTF of " + listener + ", measured with " + application : "Personal HRTF measured with " + application);
    text (NC_GLOBAL, "DatabaseName", application);
    text (NC_GLOBAL, "ListenerShortName", listener);

    // I (one), C (three coordinates), R (two ears), E (one loudspeaker),
    // N (taps), M (measurements): the convention's dimensions, by its names.
    int dimI = 0, dimC = 0, dimR = 0, dimE = 0, dimN = 0, dimM = 0;
    check (nc_def_dim (ncid, "I", 1, &dimI), "dimension I");
    check (nc_def_dim (ncid, "C", 3, &dimC), "dimension C");
    check (nc_def_dim (ncid, "R", 2, &dimR), "dimension R");
    check (nc_def_dim (ncid, "E", 1, &dimE), "dimension E");
    check (nc_def_dim (ncid, "N", taps, &dimN), "dimension N");
    check (nc_def_dim (ncid, "M", measurements, &dimM), "dimension M");

    const auto variable = [&] (const char* variableName, std::initializer_list<int> dimensions)
    {
        int id = -1;
        const std::vector<int> ids (dimensions);
        check (nc_def_var (ncid, variableName, NC_DOUBLE, static_cast<int> (ids.size()), ids.data(), &id), variableName);
        return id;
    };

    const auto coordinates = [&] (int id, const char* type, const char* units)
    {
        text (id, "Type", type);
        text (id, "Units", units);
    };

    const auto listenerPosition = variable ("ListenerPosition", { dimI, dimC });
    coordinates (listenerPosition, "cartesian", "metre");
    const auto receiverPosition = variable ("ReceiverPosition", { dimR, dimC, dimI });
    coordinates (receiverPosition, "cartesian", "metre");
    const auto sourcePosition = variable ("SourcePosition", { dimM, dimC });
    coordinates (sourcePosition, "spherical", "degree, degree, metre");
    const auto emitterPosition = variable ("EmitterPosition", { dimE, dimC, dimI });
    coordinates (emitterPosition, "cartesian", "metre");
    const auto listenerUp = variable ("ListenerUp", { dimI, dimC });
    const auto listenerView = variable ("ListenerView", { dimI, dimC });
    coordinates (listenerView, "cartesian", "metre");

    const auto impulseResponses = variable ("Data.IR", { dimM, dimR, dimN });
    const auto chunkMeasurements = juce::jlimit<size_t> (1, measurements, kChunkBytes / (2 * taps * sizeof (double)));
    const size_t chunk[] = { chunkMeasurements, 2, taps };
    check (nc_def_var_chunking (ncid, impulseResponses, NC_CHUNKED, chunk), "chunking Data.IR");
    check (nc_def_var_deflate (ncid, impulseResponses, 1, 1, kDeflateLevel), "compressing Data.IR");

    const auto samplingRate = variable ("Data.SamplingRate", { dimI });
    text (samplingRate, "Units", "hertz");
    const auto perMeasurementDelays = ! set.delaysSamples.empty();
    const auto delay = perMeasurementDelays ? variable ("Data.Delay", { dimM, dimR }) : variable ("Data.Delay", { dimI, dimR });

    check (nc_enddef (ncid), "ending the definitions");

    const auto put = [&] (int id, const char* what, const double* values)
    {
        check (nc_put_var_double (ncid, id, values), what);
    };

    const double origin[] = { 0.0, 0.0, 0.0 };
    const double up[] = { 0.0, 0.0, 1.0 };
    const double view[] = { 1.0, 0.0, 0.0 };
    const double ears[] = { 0.0, kSofaEarOffsetM, 0.0, 0.0, -kSofaEarOffsetM, 0.0 };
    put (listenerPosition, "ListenerPosition", origin);
    put (receiverPosition, "ReceiverPosition", ears);
    put (emitterPosition, "EmitterPosition", origin);
    put (listenerUp, "ListenerUp", up);
    put (listenerView, "ListenerView", view);
    put (samplingRate, "Data.SamplingRate", &set.sampleRateHz);

    std::vector<double> values;
    values.reserve (measurements * 3);

    for (const auto& p : set.sourcePositions)
        values.insert (values.end(), { normalisedAzimuth (p.azimuthDeg), p.elevationDeg, p.distanceM });

    put (sourcePosition, "SourcePosition", values.data());

    if (perMeasurementDelays)
    {
        put (delay, "Data.Delay", set.delaysSamples.data());
    }
    else
    {
        const double none[] = { 0.0, 0.0 };
        put (delay, "Data.Delay", none);
    }

    // The impulse responses chunk by chunk, as they are stored.
    values.resize (chunkMeasurements * 2 * taps);

    for (size_t first = 0; first < measurements && failedStep.isEmpty(); first += chunkMeasurements)
    {
        if (stopRequested())
        {
            nc_abort (ncid);
            return stopped();
        }

        const auto count = juce::jmin (chunkMeasurements, measurements - first);
        const auto* source = set.impulseResponses.data() + first * 2 * taps;
        std::copy (source, source + count * 2 * taps, values.begin());

        const size_t start[] = { first, 0, 0 };
        const size_t counts[] = { count, 2, taps };
        check (nc_put_vara_double (ncid, impulseResponses, start, counts, values.data()), "Data.IR");
    }

    // Everything into HDF5's image, which is then copied out whole.
    check (nc_sync (ncid), "finishing the file");

    if (failedStep.isNotEmpty())
        return failure();

    hid_t files[16] {};
    const auto fileCount = juce::jmin<ssize_t> (H5Fget_obj_ids (H5F_OBJ_ALL, H5F_OBJ_FILE, std::size (files), files),
                                                static_cast<ssize_t> (std::size (files)));
    hid_t file = -1;

    for (ssize_t i = 0; i < fileCount; ++i)
    {
        char fileName[256] {};

        if (H5Fget_name (files[i], fileName, sizeof (fileName)) > 0 && name == fileName)
            file = files[i];
    }

    const auto size = file < 0 ? -1 : H5Fget_file_image (file, nullptr, 0);

    if (size <= 0)
    {
        failedStep = "HDF5 gave no image of the file";
        return failure();
    }

    image.resize (static_cast<size_t> (size));

    if (H5Fget_file_image (file, image.data(), image.size()) != size)
    {
        failedStep = "HDF5 could not copy the file's image";
        return failure();
    }

    open = false;

    if (! check (nc_close (ncid), "closing the file"))
        return failure();

    repairSuperblockChecksum (image);
    return juce::Result::ok();
}

//==============================================================================
/** Writes the image into file, a new file, in blocks, asking before each one
    whether to go on, and makes sure it has reached the disk. */
juce::Result writeImage (const std::vector<char>& image, const juce::File& file, const std::function<bool()>& stopRequested)
{
    // Next to no buffer: each block goes straight to the system, so that a
    // write that falls short is seen at once.
    juce::FileOutputStream out (file, 16);

    if (! out.openedOk())
        return writeFailure (file, lastSystemError(), out.getStatus().getErrorMessage());

    for (size_t done = 0; done < image.size();)
    {
        if (stopRequested())
            return stopped();

        const auto block = juce::jmin (kWriteBlockBytes, image.size() - done);
        const auto before = out.getPosition();
        errno = 0;

        if (out.write (image.data() + done, block))
        {
            done += block;
            continue;
        }

        // A write that falls short (the room ran out part way) is retried
        // with the rest, which then fails with the system's reason.
        const auto error = lastSystemError();
        const auto written = out.getPosition() - before;

        if (out.getStatus().failed() || written <= 0)
            return writeFailure (file, error, out.getStatus().failed() ? out.getStatus().getErrorMessage() : "nothing written");

        done += static_cast<size_t> (written);
    }

    // To the disk itself (fsync, FlushFileBuffers), so that a power cut after
    // the rename finds the whole file; file systems that allocate late report
    // a full disk only here.
    errno = 0;
    out.flush();

    if (out.getStatus().failed())
        return writeFailure (file, lastSystemError(), out.getStatus().getErrorMessage());

    return juce::Result::ok();
}

} // namespace

juce::Result moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto failed = [&to] (const juce::String& reason)
    {
        return juce::Result::fail ("The finished HRTF file could not be given its name " + to.getFullPathName() + " (" + reason + ").");
    };

#if JUCE_WINDOWS
    if (::MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                       MOVEFILE_WRITE_THROUGH))
        return juce::Result::ok();

    const auto error = ::GetLastError();

    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return alreadyExists (to);

    return failed ("Windows error " + juce::String (static_cast<int> (error)));
#else
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();

 #if JUCE_LINUX
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return juce::Result::ok();

    if (errno == EEXIST)
        return alreadyExists (to);

    // Only a file system that knows no such rename goes on to the link below.
    if (errno != EINVAL && errno != ENOSYS)
        return failed (std::strerror (errno));
 #endif

    // A hard link is made only under a free name; the temporary name then goes.
    if (::link (source.toRawUTF8(), target.toRawUTF8()) != 0)
        return errno == EEXIST ? alreadyExists (to) : failed (std::strerror (errno));

    ::unlink (source.toRawUTF8());
    return juce::Result::ok();
#endif
}

namespace
{
/** Deletes the file as it goes out of scope, unless told that it is kept. */
struct ScopedFileRemover
{
    ~ScopedFileRemover()
    {
        if (! kept)
            file.deleteFile();
    }

    const juce::File file;
    bool kept = false;
};
} // namespace

//==============================================================================
juce::Result writeSofaFile (const SofaHrirSet& set, const juce::File& destination, const std::function<bool()>& shouldStop)
{
    const auto stopRequested = [&shouldStop]
    { return shouldStop != nullptr && shouldStop(); };

    if (const auto problem = checkSet (set); problem.failed())
        return problem;

    const auto folder = destination.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("The folder " + folder.getFullPathName() + " for the HRTF file does not exist.");

    if (destination.exists())
        return alreadyExists (destination);

    std::vector<char> image;

    if (const auto made = makeImage (set, stopRequested, image); made.failed())
        return made;

    // Beside the destination, so that the rename stays on one volume, and
    // hidden where a leading dot hides. A random name: two writers never meet.
    ScopedFileRemover temporary { folder.getChildFile (juce::String (".") + kSofaFilePrefix + "_"
                                                       + juce::Uuid().toString().substring (0, 16) + ".partial") };

    if (const auto written = writeImage (image, temporary.file, stopRequested); written.failed())
        return written;

    if (temporary.file.getSize() != static_cast<juce::int64> (image.size()))
        return writeFailure (temporary.file, 0, "the file came out shorter than written");

    if (stopRequested())
        return stopped();

    if (const auto moved = moveWithoutReplacing (temporary.file, destination); moved.failed())
        return moved;

    temporary.kept = true;
    return juce::Result::ok();
}

juce::File freeSofaFileName (const juce::File& folder)
{
    return folder.getNonexistentChildFile (kSofaFilePrefix, kSofaFileSuffix, true);
}
