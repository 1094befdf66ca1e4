#include "headview/ObjModel.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace
{
// The text is walked with raw pointers into one line at a time: [p, end).
// Every read checks against end first, so no input can make it read outside
// the text, and every step of a loop consumes at least one character.

[[nodiscard]] bool isSpace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

[[nodiscard]] bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] const char* skipSpace (const char* p, const char* end) noexcept
{
    while (p != end && isSpace (*p))
        ++p;

    return p;
}

[[nodiscard]] const char* skipDigits (const char* p, const char* end) noexcept
{
    while (p != end && isDigit (*p))
        ++p;

    return p;
}

/** Calls lineFunction (begin, end) for each line; lines end at "\n", "\r\n" or "\r". */
template <typename LineFunction>
void forEachLine (std::string_view text, LineFunction&& lineFunction)
{
    auto p = text.data();
    const auto end = p + text.size();

    while (p != end)
    {
        auto lineEnd = p;

        while (lineEnd != end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;

        lineFunction (p, lineEnd);

        if (lineEnd == end)
            break;

        p = lineEnd + 1;

        if (*lineEnd == '\r' && p != end && *p == '\n')
            ++p;
    }
}

/** True when the keyword stands at p, followed by the end of the line or
    white space; p then moves past both. */
[[nodiscard]] bool consumeKeyword (const char*& p, const char* end, std::string_view keyword) noexcept
{
    if (static_cast<std::size_t> (end - p) < keyword.size()
        || std::memcmp (p, keyword.data(), keyword.size()) != 0)
        return false;

    const auto* after = p + keyword.size();

    if (after != end && ! isSpace (*after))
        return false;

    p = skipSpace (after, end);
    return true;
}

/** A decimal number: optional sign, digits with an optional decimal point,
    optional exponent. Stops at the first character that cannot continue it;
    when nothing is readable, p stays and the value is 0. A value outside the
    float range also reads as 0: a mesh has no use for infinities. */
[[nodiscard]] float readFloat (const char*& p, const char* end) noexcept
{
    const auto* start = skipSpace (p, end);
    auto q = start;

    if (q != end && (*q == '+' || *q == '-'))
        ++q;

    const auto* integerDigits = q;
    q = skipDigits (q, end);
    auto hasDigits = q != integerDigits;

    if (q != end && *q == '.')
    {
        const auto* fractionDigits = ++q;
        q = skipDigits (q, end);
        hasDigits = hasDigits || q != fractionDigits;
    }

    if (! hasDigits)
    {
        p = start;
        return 0.0f;
    }

    if (q != end && (*q == 'e' || *q == 'E'))
    {
        auto e = q + 1;

        if (e != end && (*e == '+' || *e == '-'))
            ++e;

        if (e != end && isDigit (*e))
            q = skipDigits (e, end);
    }

    // from_chars knows no leading "+", and reads the same digits the same way
    // whatever the process's locale.
    float value = 0.0f;
    const auto* first = *start == '+' ? start + 1 : start;

    if (std::from_chars (first, q, value, std::chars_format::general).ec != std::errc())
        value = 0.0f;

    p = q;
    return value;
}

/** A corner number: decimal digits with an optional sign, read from p as
    written (1-based) and returned 0-based, with -1 for anything below 1 or
    nothing readable. Saturates rather than overflows. */
[[nodiscard]] int readCornerNumber (const char*& p, const char* end) noexcept
{
    auto negative = false;

    if (p != end && (*p == '+' || *p == '-'))
        negative = (*p++ == '-');

    constexpr auto kLimit = static_cast<long long> (std::numeric_limits<int>::max());
    long long value = 0;

    for (; p != end && isDigit (*p); ++p)
        value = std::min (kLimit + 1, value * 10 + (*p - '0'));

    if (negative || value < 1)
        return -1;

    return static_cast<int> (value - 1);
}

/** Moves p to the next "/", space or tab of a face line (or its end). */
[[nodiscard]] const char* skipToCornerSeparator (const char* p, const char* end) noexcept
{
    while (p != end && *p != '/' && *p != ' ' && *p != '\t')
        ++p;

    return p;
}

/** True when a "/" was at p; p moves past whatever character was there. */
[[nodiscard]] bool consumeSlash (const char*& p, const char* end) noexcept
{
    if (p == end)
        return false;

    return *p++ == '/';
}

[[nodiscard]] ObjCorner readCorner (const char*& p, const char* end) noexcept
{
    ObjCorner corner;

    p = skipSpace (p, end);
    corner.position = readCornerNumber (p, end);
    p = skipToCornerSeparator (p, end);

    if (! consumeSlash (p, end))
        return corner;

    if (p == end || *p != '/')
    {
        corner.texture = readCornerNumber (p, end);
        p = skipToCornerSeparator (p, end);

        if (! consumeSlash (p, end))
            return corner;
    }
    else
    {
        ++p; // "7//5": no texture number
    }

    corner.normal = readCornerNumber (p, end);
    p = skipToCornerSeparator (p, end);
    return corner;
}

[[nodiscard]] std::string_view trimmed (const char* p, const char* end) noexcept
{
    p = skipSpace (p, end);

    while (end != p && isSpace (end[-1]))
        --end;

    return { p, static_cast<std::size_t> (end - p) };
}

// Names are UTF-8 as a rule. Text that is not (a Latin-1 file, or damage) is
// read byte by byte as Latin-1: JUCE's strings take valid UTF-8 for granted,
// and their path functions recurse without end on some that is not.
[[nodiscard]] juce::String toString (std::string_view text)
{
    const auto size = static_cast<int> (text.size());

    if (juce::CharPointer_UTF8::isValidString (text.data(), size))
        return juce::String::fromUTF8 (text.data(), size);

    juce::String latin1;
    latin1.preallocateBytes (text.size() * 2);

    for (const auto byte : text)
        latin1 += static_cast<juce::juce_wchar> (static_cast<unsigned char> (byte));

    return latin1;
}

// Whether a library name from the model's text stays in the model's folder:
// no absolute path, no home folder, no ".." among its parts. Decided on the
// name itself, as JUCE's File::isAChildOf recurses once per folder level.
[[nodiscard]] bool staysInFolder (const juce::String& name)
{
    if (name.isEmpty() || juce::File::isAbsolutePath (name) || name.startsWithChar ('~')
        || name.startsWithChar ('/') || name.startsWithChar ('\\') || name.containsChar (':'))
        return false;

    // Windows drops the dots and spaces that end a name, so "... " is ".." there.
    for (const auto& part : juce::StringArray::fromTokens (name, "/\\", {}))
        if (part.containsOnly (". ") && part.contains (".."))
            return false;

    return true;
}

[[nodiscard]] std::string_view firstToken (const char* p, const char* end) noexcept
{
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;

    auto tokenEnd = p;

    while (tokenEnd != end && *tokenEnd != ' ' && *tokenEnd != '\t')
        ++tokenEnd;

    return { p, static_cast<std::size_t> (tokenEnd - p) };
}

void readFloats (const char*& p, const char* end, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = readFloat (p, end);
}

/** The state of one pass over an OBJ text. */
class ObjParser
{
public:
    explicit ObjParser (ObjModel& modelToFill)
        : model (modelToFill)
    {
    }

    void parseLine (const char* p, const char* end)
    {
        p = skipSpace (p, end);

        if (consumeKeyword (p, end, "v"))
        {
            readFloats (p, end, rawPositions.emplace_back().data(), 3);
        }
        else if (consumeKeyword (p, end, "vn"))
        {
            readFloats (p, end, rawNormals.emplace_back().data(), 3);
        }
        else if (consumeKeyword (p, end, "vt"))
        {
            readFloats (p, end, rawTextureCoords.emplace_back().data(), 2);
        }
        else if (consumeKeyword (p, end, "f"))
        {
            while (p != end)
                pendingCorners.push_back (readCorner (p, end));

            pendingFaceEnds.push_back (pendingCorners.size());
        }
        else if (consumeKeyword (p, end, "usemtl"))
        {
            useMaterial (toString (trimmed (p, end)));
        }
        else if (consumeKeyword (p, end, "mtllib"))
        {
            // A missing library is passed over: shapes keep the material they have.
            [[maybe_unused]] const auto result = loadMaterialLibrary (knownMaterials, model.sourceFile,
                                                                      toString (trimmed (p, end)));
        }
        else if (consumeKeyword (p, end, "g") || consumeKeyword (p, end, "o"))
        {
            closeGroup();
            groupName = toString (firstToken (p, end));
        }
    }

    void closeGroup()
    {
        if (pendingFaceEnds.empty())
            return;

        auto& shape = model.shapes.emplace_back();
        shape.name = groupName;
        shape.material = currentMaterial;
        buildMesh (shape.mesh);

        pendingCorners.clear();
        pendingFaceEnds.clear();
    }

private:
    void useMaterial (const juce::String& name)
    {
        // The last definition of a name wins.
        for (auto material = knownMaterials.rbegin(); material != knownMaterials.rend(); ++material)
        {
            if (material->name == name)
            {
                currentMaterial = *material;
                return;
            }
        }
    }

    [[nodiscard]] bool hasPosition (const ObjCorner& corner) const noexcept
    {
        return corner.position >= 0 && static_cast<std::size_t> (corner.position) < rawPositions.size();
    }

    // Each face is fanned around its first corner. Corners share a vertex
    // within this shape only: the map starts empty for every shape.
    void buildMesh (ObjMesh& mesh)
    {
        std::map<ObjCorner, std::uint32_t> vertexOfCorner;
        std::vector<ObjCorner> face;
        std::size_t faceStart = 0;

        const auto addCorner = [&] (const ObjCorner& corner)
        {
            const auto [entry, isNew] = vertexOfCorner.try_emplace (corner, static_cast<std::uint32_t> (mesh.positions.size()));

            if (isNew)
            {
                mesh.positions.push_back (rawPositions[static_cast<std::size_t> (corner.position)]);

                if (corner.normal >= 0 && static_cast<std::size_t> (corner.normal) < rawNormals.size())
                    mesh.normals.push_back (rawNormals[static_cast<std::size_t> (corner.normal)]);

                if (corner.texture >= 0 && static_cast<std::size_t> (corner.texture) < rawTextureCoords.size())
                    mesh.textureCoords.push_back (rawTextureCoords[static_cast<std::size_t> (corner.texture)]);
            }

            mesh.indices.push_back (entry->second);
        };

        for (const auto faceEnd : pendingFaceEnds)
        {
            // A corner without a position of its own would take whichever
            // position comes next, or none: it is left out of its face.
            face.clear();

            for (auto i = faceStart; i < faceEnd; ++i)
                if (hasPosition (pendingCorners[i]))
                    face.push_back (pendingCorners[i]);

            faceStart = faceEnd;

            for (std::size_t k = 1; k + 1 < face.size(); ++k)
            {
                addCorner (face[0]);
                addCorner (face[k]);
                addCorner (face[k + 1]);
            }
        }
    }

    ObjModel& model;
    std::vector<std::array<float, 3>> rawPositions, rawNormals;
    std::vector<std::array<float, 2>> rawTextureCoords;

    // The faces of the current group: all their corners in one array, and
    // where each face ends in it.
    std::vector<ObjCorner> pendingCorners;
    std::vector<std::size_t> pendingFaceEnds;

    std::vector<ObjMaterial> knownMaterials;
    ObjMaterial currentMaterial;
    juce::String groupName;
};

void parseMaterialLine (const char* p, const char* end, std::vector<ObjMaterial>& materials, ObjMaterial& working)
{
    p = skipSpace (p, end);

    const struct
    {
        std::string_view keyword;
        std::array<float, 3> ObjMaterial::*colour;
    } colours[] = {
        { "Ka", &ObjMaterial::ambient },
        { "Kd", &ObjMaterial::diffuse },
        { "Ks", &ObjMaterial::specular },
        { "Kt", &ObjMaterial::transmittance },
        { "Ke", &ObjMaterial::emission },
    };

    const struct
    {
        std::string_view keyword;
        juce::String ObjMaterial::*map;
    } maps[] = {
        { "map_Ka", &ObjMaterial::ambientMap },
        { "map_Kd", &ObjMaterial::diffuseMap },
        { "map_Ks", &ObjMaterial::specularMap },
        { "map_Ns", &ObjMaterial::normalMap },
    };

    if (consumeKeyword (p, end, "newmtl"))
    {
        // The working material keeps its other values: a library that does
        // not repeat a value in its next material passes it on.
        materials.push_back (working);
        working.name = toString (trimmed (p, end));
        return;
    }

    for (const auto& colour : colours)
    {
        if (consumeKeyword (p, end, colour.keyword))
        {
            readFloats (p, end, (working.*colour.colour).data(), 3);
            return;
        }
    }

    if (consumeKeyword (p, end, "Ni"))
    {
        working.refractiveIndex = readFloat (p, end);
        return;
    }

    if (consumeKeyword (p, end, "Ns"))
    {
        working.shininess = readFloat (p, end);
        return;
    }

    for (const auto& map : maps)
    {
        if (consumeKeyword (p, end, map.keyword))
        {
            working.*map.map = toString (trimmed (p, end));
            return;
        }
    }

    // Any other line of at least two tokens is a parameter: its first token
    // names it, its second is the value.
    const auto key = firstToken (p, end);
    const auto value = firstToken (key.data() + key.size(), end);

    if (! key.empty() && ! value.empty())
    {
        const auto* valueEnd = value.data() + value.size();
        working.parameters[toString (trimmed (key.data(), key.data() + key.size()))] = toString (trimmed (value.data(), valueEnd));
    }
}
} // namespace

ObjModel loadObjModel (std::string_view text)
{
    ObjModel model;
    ObjParser parser (model);

    forEachLine (text, [&parser] (const char* p, const char* end)
                 { parser.parseLine (p, end); });

    parser.closeGroup();
    return model;
}

ObjModel loadObjModelFile (const juce::File& file)
{
    ObjModel model;
    model.sourceFile = file;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return model;

    ObjParser parser (model);

    forEachLine ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, [&parser] (const char* p, const char* end)
                 { parser.parseLine (p, end); });

    parser.closeGroup();
    return model;
}

juce::Result loadMaterialLibrary (std::vector<ObjMaterial>& knownMaterials,
                                  const juce::File& modelFile,
                                  const juce::String& fileName)
{
    const auto cannotOpen = juce::Result::fail ("Cannot open file: " + fileName);

    // The name comes from the model's text; it must not reach outside the
    // model's folder (an absolute path, "..", a device file elsewhere).
    if (modelFile == juce::File() || ! staysInFolder (fileName))
        return cannotOpen;

    const auto library = modelFile.getSiblingFile (fileName);

    if (! library.existsAsFile())
        return cannotOpen;

    juce::MemoryBlock bytes;

    if (! library.loadFileAsData (bytes))
        return cannotOpen;

    knownMaterials.clear();
    ObjMaterial working;

    forEachLine ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, [&] (const char* p, const char* end)
                 { parseMaterialLine (p, end, knownMaterials, working); });

    knownMaterials.push_back (working);
    return juce::Result::ok();
}
