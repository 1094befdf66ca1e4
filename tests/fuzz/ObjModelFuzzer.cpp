#include "headview/ObjModel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Arbitrary bytes as a Wavefront model and the material library beside it:
// what comes before the first zero byte is the model's text, the rest the
// library's. A model with an "mtllib" line is read from a file, as the app
// reads it, so that the line reaches the library through the file system.
//
// Whatever the text, every index must point into its shape's positions,
// triangles must be whole, and a normal or texture coordinate is only ever
// added with a position. A library outside the model's folder must never be
// read: one sits in the parent folder, naming a material that no other file
// defines, for "mtllib ../outside.mtl" and its many spellings to find.

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}

struct Folders
{
    Folders()
    {
        root.createDirectory();
        modelFolder.createDirectory();
        root.getChildFile ("outside.mtl").replaceWithText ("newmtl outsider\nKd 1 0 0\n");
    }

    ~Folders() { root.deleteRecursively(); }

    // In memory where the machine has a tmpfs for it: the files are written
    // for most inputs, and a disk would take most of the time.
    const juce::File root = (juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                                   : juce::File::getSpecialLocation (juce::File::tempDirectory))
                                .getChildFile ("pinnavox-obj-fuzz-" + juce::String (juce::Time::currentTimeMillis())
                                               + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    const juce::File modelFolder = root.getChildFile ("model");
    const juce::File model = modelFolder.getChildFile ("head.obj");
    const juce::File library = modelFolder.getChildFile ("head.mtl");
};

// Straight over the old content: replaceWithData()'s temporary file and
// rename would cost more than the loading.
void writeBytes (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

    if (stream == nullptr || std::fwrite (data, 1, size, stream) != size || std::fclose (stream) != 0)
        fail ("cannot write the scratch files");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const Folders folders;

    const std::string_view input (reinterpret_cast<const char*> (data), size);
    const auto split = std::min (input.find ('\0'), input.size());
    const auto librarySize = split < size ? size - split - 1 : 0;

    // Only a model that names a library needs the files; the rest is read
    // from memory, which keeps the executions many.
    const auto model = [&]
    {
        if (input.substr (0, split).find ("mtllib") == std::string_view::npos)
            return loadObjModel (input.substr (0, split));

        writeBytes (folders.model, data, split);
        writeBytes (folders.library, data + size - librarySize, librarySize);
        return loadObjModelFile (folders.model);
    }();

    for (const auto& shape : model.shapes)
    {
        const auto& mesh = shape.mesh;

        if (mesh.indices.size() % 3 != 0)
            fail ("a triangle is not whole");

        for (const auto index : mesh.indices)
            if (index >= mesh.positions.size())
                fail ("an index points outside the positions");

        if (mesh.normals.size() > mesh.positions.size() || mesh.textureCoords.size() > mesh.positions.size())
            fail ("more normals or texture coordinates than positions");

        if (shape.material.name == "outsider")
            fail ("a material library outside the model's folder was read");
    }

    return 0;
}
