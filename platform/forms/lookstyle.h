#pragma once

#include <QProxyStyle>

namespace platform {

// Qt's classic "Windows" style, as the windows use it, with one difference
// nobody sees: the small pictures of the title-bar and tool-bar buttons that
// menu bars and sub-windows ask for when they are built are made only when
// something draws or measures them. Qt reads them from files, and reading a
// file without naming its format makes Qt load every installed image plugin
// (SVG among them) to ask whether it reads it; the program's windows never
// show these pictures (its sub-windows have no title bar, its frame no tool
// bar, and the window menu of a sub-window shows the application's icon,
// which the program sets), so a start loads none.
class LookStyle : public QProxyStyle
{
    Q_OBJECT

public:
    LookStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace platform
