/*
 * Builds a list of the stored pictures that have spoken words, once on first use, and looks names
 * up in it by linear search.
 */
#include "windows/facenames.h"

#include "windows/storedpictures.h"

#include <algorithm>
#include <vector>

std::span<const FaceName> faceNames()
{
    // The pictures' table names each face; the other pictures have no name.
    static const std::vector<FaceName> names = [] {
        std::vector<FaceName> faces;
        for (const StoredPicture &stored : storedPictures)
            if (stored.spoken)
                faces.push_back({stored.name, stored.spoken});
        return faces;
    }();
    // The span only views the static vector, which must stay unchanged once built or spans already
    // handed out would dangle.
    return names;
}

const char *faceName(std::string_view picture)
{
    const std::span<const FaceName> names = faceNames();
    // Compares characters, not pointers; the first match wins.
    const auto it = std::find_if(names.begin(), names.end(), [&](const FaceName &face) { return picture == face.picture; });
    return it == names.end() ? nullptr : it->name;
}
