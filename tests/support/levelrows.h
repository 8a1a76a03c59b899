#pragma once

// Data rows over the three levels, shared by the tests.

#include "game/level.h"

#include <QTest>

Q_DECLARE_METATYPE(game::Level)

// A "level" column with one row per level, named after it.
inline void addLevelRows()
{
    QTest::addColumn<game::Level>("level");
    QTest::newRow("Easy") << game::Level::Easy;
    QTest::newRow("Medium") << game::Level::Medium;
    QTest::newRow("Hard") << game::Level::Hard;
}
