#include "calibration/TrackerSettings.h"

#include "calibration/EllipsoidFit.h"
#include "tracker/FloatConversion.h"
#include "tracker/TrackerLineFramer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace
{
constexpr int kFieldCount = 15;
constexpr int kDecimals = 5;

// The fifteen values in file order: offset, radii, then the transform row by
// row (the record stores it column by column).
[[nodiscard]] std::array<float, kFieldCount> fieldsOf (const MagnetometerCalibration& calibration) noexcept
{
    std::array<float, kFieldCount> fields {};
    auto* field = fields.data();

    for (int i = 0; i < 3; ++i)
        *field++ = calibration.offset[i];

    for (int i = 0; i < 3; ++i)
        *field++ = calibration.radii[i];

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            *field++ = calibration.transform (row, column);

    return fields;
}

[[nodiscard]] MagnetometerCalibration calibrationOf (const std::array<float, kFieldCount>& fields) noexcept
{
    MagnetometerCalibration calibration;
    const auto* field = fields.data();

    for (int i = 0; i < 3; ++i)
        calibration.offset[i] = *field++;

    for (int i = 0; i < 3; ++i)
        calibration.radii[i] = *field++;

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            calibration.transform (row, column) = *field++;

    return calibration;
}

[[nodiscard]] bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// White space as JUCE's text functions have always skipped it here.
[[nodiscard]] bool isBlank (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// An optional sign, then a digit, or a decimal point with a digit after it.
[[nodiscard]] bool startsWithNumber (std::string_view text) noexcept
{
    std::size_t p = 0;

    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        ++p;

    return p < text.size() && (isDigit (text[p]) || (text[p] == '.' && p + 1 < text.size() && isDigit (text[p + 1])));
}
} // namespace

// std::to_chars never looks at the locale, unlike printf, whose "%f" writes a
// decimal comma once the process runs under, say, a German locale.
std::string formatTrackerSettings (const MagnetometerCalibration& calibration)
{
    std::string text;

    for (const auto value : fieldsOf (calibration))
    {
        char number[64]; // room for the longest float in fixed notation
        const auto result = std::to_chars (std::begin (number), std::end (number), static_cast<double> (value),
                                           std::chars_format::fixed, kDecimals);
        jassert (result.ec == std::errc());
        text.append (number, result.ptr);
        text += ", ";
    }

    return text;
}

// The reader works on bytes, not on juce::String: fuzzing found JUCE's
// strings reading past the end of a file that is only a UTF-8 byte-order
// mark, and writing past their own buffer when trimming text with overlong
// UTF-8 sequences (C0 8D for a carriage return), which JUCE's validity check
// lets through. The numbers are ASCII; nothing else in the file matters.
std::string decodeTrackerSettings (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;

    const auto hasMark = [&] (std::initializer_list<unsigned char> mark)
    {
        return size >= mark.size() && std::equal (mark.begin(), mark.end(), bytes);
    };

    if (hasMark ({ 0xff, 0xfe }) || hasMark ({ 0xfe, 0xff }))
    {
        // UTF-16, as Notepad saves "Unicode": one character per code unit,
        // anything outside ASCII as a character that is no part of a number.
        const auto littleEndian = bytes[0] == 0xff;

        for (std::size_t i = 2; i + 1 < size; i += 2)
        {
            const auto unit = littleEndian ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
            text.push_back (unit < 0x80 ? static_cast<char> (unit) : '?');
        }
    }
    else
    {
        const std::size_t start = hasMark ({ 0xef, 0xbb, 0xbf }) ? 3 : 0;
        text.assign (reinterpret_cast<const char*> (bytes) + start, size - start);
    }

    // Text ends at a NUL, as it always has for this file.
    text.resize (std::min (text.size(), text.find ('\0')));
    return text;
}

// Reads the fifteen fields the way the file has always been read (tokens
// split at commas, each converted from its start, leading blanks skipped), but
// answers nothing unless every field holds a number and together they make a
// calibration the tracker can divide by.
std::optional<MagnetometerCalibration> parseTrackerSettings (std::string_view text)
{
    std::array<float, kFieldCount> fields {};

    for (int i = 0; i < kFieldCount; ++i)
    {
        // Every comma ends a field, the last one too; fewer than fifteen
        // fields make the file unusable.
        const auto comma = std::min (text.find (','), text.size());
        auto field = text.substr (0, comma);

        if (comma == text.size() && i < kFieldCount - 1)
            return std::nullopt;

        text.remove_prefix (std::min (comma + 1, text.size()));

        while (! field.empty() && isBlank (field.front()))
            field.remove_prefix (1);

        // The tracker's reader takes the same decimal syntax as JUCE's
        // (String::getDoubleValue) in the C locale, without JUCE's faults: a
        // signed int overflow on a long exponent ("1e8184516925440"), and on
        // MinGW a lone sign or decimal point read as 0. A field that does not
        // start with a number makes the file unusable.
        if (! startsWithNumber (field))
            return std::nullopt;

        const auto value = readTrackerNumber (field);

        // Beyond the float range this gives an infinity, which is unusable.
        fields[static_cast<size_t> (i)] = roundToFloat (value);
    }

    const auto calibration = calibrationOf (fields);

    if (! isUsableCalibration (calibration))
        return std::nullopt;

    return calibration;
}

MagnetometerCalibration defaultMagnetometerCalibration() noexcept
{
    // The shortest decimals that give these floats: 0x41EEB560 0xC21725E3
    // 0x4258A469, 0x4235860B 0x4237C4C8 0x42471E3C, then the transform rows
    // 0xBF78C24D 0x3E648B87 0x3D9E120B, 0x3DD31E0C 0x3DDAC4F9 0x3F7D29DD,
    // 0xBE5991F5 0xBF780A22 0x3E01D9A9.
    MagnetometerCalibration calibration;
    calibration.offset = { 29.838562f, -37.787f, 54.160557f };
    calibration.radii = { 45.3809f, 45.94217f, 49.779526f };
    calibration.transform << -0.9717148f, 0.2231885f, 0.07718285f,
        0.10308465f, 0.10682101f, 0.98892003f,
        -0.21247084f, -0.9689046f, 0.12680687f;
    return calibration;
}

juce::File trackerSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (kTrackerSettingsFileName);
}

void loadTrackerSettings (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::optional<MagnetometerCalibration> loaded;

    // A directory of that name counts as no file; the rewrite below then fails quietly.
    juce::MemoryBlock bytes;

    if (file.existsAsFile() && file.loadFileAsData (bytes))
        loaded = parseTrackerSettings (decodeTrackerSettings (bytes.getData(), bytes.getSize()));

    magnetometerCalibration.store (loaded.value_or (defaultMagnetometerCalibration()));

    // Canonical form from now on; this also replaces an unusable file with the defaults.
    saveTrackerSettings (file);
}

void loadTrackerSettings()
{
    loadTrackerSettings (trackerSettingsFile());
}

bool saveTrackerSettings (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // One consistent copy: the calibration thread may publish a new fit at any time.
    const auto text = formatTrackerSettings (magnetometerCalibration.load());

    // Never rewritten in place: a crash or a full disk between truncating the
    // file and writing it would leave it empty or short, and the next start
    // would silently fall back to the defaults, losing the user's calibration.
    // The text goes to a hidden file beside it, which then replaces the old
    // file in one step (rename on POSIX, ReplaceFile on Windows), and only
    // once all of it is known to be on the disk. Until then the old file
    // stays as it was; a temporary file left behind by a failure is removed.
    if (file.isDirectory())
        return false;

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! stream.write (text.data(), text.size()))
            return false;

        // Flushing also syncs the file to the disk.
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // A short write is not always an error of the stream's: check what arrived.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (text.size()))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool saveTrackerSettings()
{
    return saveTrackerSettings (trackerSettingsFile());
}
