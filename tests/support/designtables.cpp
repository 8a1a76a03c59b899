// Writes the design tables the Python suites read, as JSON, from the same
// tables the windows are built from: each board's controls and cards in
// pixels (converted as the windows convert them), its names, and the face
// names.
//
//   designtables OUTPUT.json

#include "game/level.h"
#include "platform/forms/units.h"
#include "windows/boarddesign.h"
#include "windows/facenames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <utility>

namespace {

QJsonArray rectangle(platform::TwipsBox box)
{
    const QRect r = platform::pixels(box);
    return {r.x(), r.y(), r.width(), r.height()};
}

QJsonObject board(const BoardDesign &d)
{
    const game::LevelInfo info = game::levelInfo(d.level);
    QJsonObject controls;
    for (const auto &[name, box] : {std::pair{"Frame1", d.frame1}, std::pair{"lblGuesses", d.lblGuesses},
                                    std::pair{"Frame2", d.frame2}, std::pair{"Label7", d.label7},
                                    std::pair{"Frame3", d.frame3}, std::pair{"Label1", d.label1},
                                    std::pair{"cmdNew", d.cmdNew}, std::pair{"cmdExit", d.cmdExit}})
        controls.insert(QLatin1String(name), rectangle(box));
    QJsonArray cards;
    for (std::int16_t c = 0; c < info.cards; ++c)
        cards.append(rectangle(cardRect(d, c)));
    // The face of each face id: the imgChoice member of that index.
    QJsonArray faces;
    for (std::int16_t face = 0; face < info.pairs; ++face) {
        for (const ChoiceMember &member : d.choices)
            if (member.index == face)
                faces.append(QString::fromUtf8(faceName(member.picture)));
    }
    return {
        {"level", QLatin1String(info.name)},
        {"form", QLatin1String(d.formName)},
        {"levelItem", QLatin1String(d.levelItem)},
        {"accessibleName", QLatin1String(d.accessibleName)},
        {"cards", info.cards},
        {"pairs", info.pairs},
        {"mainCards", d.grid.mainCards},
        {"mainColumns", d.grid.mainColumns},
        {"controls", controls},
        {"cardRects", cards},
        {"faces", faces},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: designtables OUTPUT.json\n");
        return 2;
    }
    QJsonArray boards;
    for (game::Level level : game::levels)
        boards.append(board(boardDesign(level)));
    QJsonArray names;
    for (const FaceName &face : faceNames())
        names.append(QString::fromUtf8(face.name));
    const QJsonObject tables{{"twipsPerPixel", platform::twipsPerPixel}, {"boards", boards}, {"faceNames", names}};

    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(QJsonDocument(tables).toJson(QJsonDocument::Indented)) < 0) {
        std::fprintf(stderr, "designtables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
