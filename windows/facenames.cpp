#include "windows/facenames.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr FaceName names[] = {
    // Easy
    {"reindeer", "reindeer"},
    {"frog_side", "side-view frog"},
    {"smiley", "smiley"},
    {"ladybird", "ladybird"},
    {"hamburger", "hamburger"},
    {"gingerbread", "gingerbread man"},
    {"pizza", "pepperoni pizza"},
    {"basset", "basset hound"},
    // Medium (its smiley and hamburger are Easy's)
    {"football", "American football"},
    {"soccer", "soccer ball"},
    {"helmet", "football helmet"},
    {"beetle_car", "Beetle car"},
    {"teddy", "teddy bear"},
    {"wasp", "wasp"},
    {"hotdog", "hot dog"},
    {"volleyball", "volleyball"},
    {"minibus", "minibus"},
    {"newspaper", "newspaper"},
    {"cupcake", "cupcake"},
    {"shark", "shark"},
    {"bulldog", "bulldog"},
    // Hard
    {"pencil", "pencil"},
    {"xmas_tree", "Christmas tree"},
    {"woman", "woman"},
    {"house", "house"},
    {"ham", "ham"},
    {"grapes", "grapes"},
    {"ghost_yellow", "yellow ghost"},
    {"ghost_blue", "blue ghost"},
    {"frog_front", "front-view frog"},
    {"eyes", "eyes"},
    {"lemon", "lemon"},
    {"tree", "tree"},
    {"traffic_light", "traffic light"},
    {"cheese", "cheese"},
    {"stop_sign", "stop sign"},
    {"motorcycle", "motorcycle"},
    {"snowman", "snowman"},
    {"snake", "snake"},
    {"sunglasses", "sunglasses"},
    {"sandwich", "sandwich"},
    {"globe", "globe"},
    {"jet", "jet plane"},
    {"pig", "pig"},
    {"money", "money"},
    {"skunk", "skunk"},
};

} // namespace

std::span<const FaceName> faceNames()
{
    return names;
}

const char *faceName(std::string_view picture)
{
    const auto it = std::find_if(std::begin(names), std::end(names),
                                 [&](const FaceName &face) { return picture == face.picture; });
    return it == std::end(names) ? nullptr : it->name;
}
