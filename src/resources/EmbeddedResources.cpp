/*
 * Maps resource names to data compiled into the application. Each table entry pairs the hash of a
 * name with its AppResources data and size, and findEmbeddedResource hashes the requested name and
 * scans the table for that hash.
 */
#include "resources/EmbeddedResources.h"

#include <AppResources.h>

namespace
{
struct EmbeddedResource
{
    unsigned int nameHash;
    const char* data;
    int size;
};

// Only the resources the application uses are compiled in.
const EmbeddedResource resourceTable[] = {
    { embeddedResourceNameHash ("Character_Head_Model_obj"), AppResources::Character_Head_Model_obj, AppResources::Character_Head_Model_objSize },
    { embeddedResourceNameHash ("roomsetup_png"), AppResources::roomsetup_png, AppResources::roomsetup_pngSize },
    { embeddedResourceNameHash ("roomsetupcalib_png"), AppResources::roomsetupcalib_png, AppResources::roomsetupcalib_pngSize },
};

// These pin each name's hash at compile time, so a change to embeddedResourceNameHash fails the
// build instead of leaving lookups that find nothing.
static_assert (embeddedResourceNameHash ("Character_Head_Model_obj") == 0x05a5f738u);
static_assert (embeddedResourceNameHash ("roomsetup_png") == 0x7bb3daecu);
static_assert (embeddedResourceNameHash ("roomsetupcalib_png") == 0x496b4f0fu);
} // namespace

const char* findEmbeddedResource (const char* resourceName, int& size)
{
    // Size is reset first, so a null or unknown name leaves it 0 alongside the null result.
    size = 0;

    if (resourceName == nullptr)
        return nullptr;

    const auto hash = embeddedResourceNameHash (resourceName);

    // Only hashes are compared, in table order, and the first entry whose hash matches is
    // returned.
    for (const auto& resource : resourceTable)
    {
        if (resource.nameHash == hash)
        {
            size = resource.size;
            return resource.data;
        }
    }

    return nullptr;
}
