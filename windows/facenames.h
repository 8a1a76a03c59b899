#pragma once

#include <span>
#include <string_view>

// What each face picture of windows/pictures shows, in words a player would
// use, for screen readers. Keyed by the picture name the design tables use.
struct FaceName
{
    const char *picture;
    const char *name;
};

// Every face picture with its name, in the order of the pictures' table
// (windows/pictures/CMakeLists.txt), where the names are written.
std::span<const FaceName> faceNames();

// The name of face picture `picture` ("ladybird" for "ladybird", "side-view
// frog" for "frog_side"); null for a picture that is no face.
const char *faceName(std::string_view picture);
