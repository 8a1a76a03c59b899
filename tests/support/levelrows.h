#pragma once

// Data rows over the three levels, shared by the tests.

#include "game/level.h"

#include <QTest>

Q_DECLARE_METATYPE(game::Level)

// A "level" column with one row per level, named after it.
inline void addLevelRows()
{
    QTest::addColumn<game::Level>("level");
    for (game::Level level : game::levels)
        QTest::newRow(game::levelInfo(level).name) << level;
}
