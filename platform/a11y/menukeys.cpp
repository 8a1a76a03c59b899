#include "platform/a11y/menukeys.h"

#include <QKeyEvent>

#include <algorithm>

namespace platform {

namespace {

bool isLoneModifier(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
}

// At most this many copies are waited for: a screen reader that keeps a key
// (it answers that it wants it) sends no copy, and a later copy of Alt from
// anyone else must not be lost for good.
constexpr int aheadLimit = 4;

} // namespace

MenuKeysApplication::MenuKeysApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool MenuKeysApplication::notify(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        int &ahead = type == QEvent::KeyPress ? m_pressesAhead : m_releasesAhead;
        if (isLoneModifier(key)) {
            if (event->spontaneous()) {
                ahead = std::min(ahead + 1, aheadLimit);
            } else if (ahead > 0 && key->timestamp() == 0) {
                --ahead;
                return true;
            }
        }
    }
    return QApplication::notify(receiver, event);
}

} // namespace platform
