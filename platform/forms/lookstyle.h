#pragma once

#include <QProxyStyle>

namespace platform {

// Qt's classic "Windows" style, as the windows use it, with one difference
// nobody sees: the small pictures of the title-bar and tool-bar buttons that
// menu bars and sub-windows ask for are read as the PNG files they are.
// The style would give Qt only their names, and Qt would then load every
// installed image plugin (SVG among them) to ask whether it reads them.
class LookStyle : public QProxyStyle
{
    Q_OBJECT

public:
    LookStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace platform
