// contactsheet OUTDIR
// contactsheet --backgrounds OUTDIR
//
// Draws the embedded pictures the way the windows draw them and writes:
//   easy.png, medium.png, hard.png  every face of the level at its card size,
//                                   captioned with its face id and name
//   others.png                      the card back as stored and on both card
//                                   sizes, the icon, the pointer, the banners
//   contactsheet.png                all four stacked at 100 % (scaled down
//                                   only if wider than 900 pixels), reduced
//                                   to 256 colours to stay small
// Each picture is shown by the image control the boards use, on their grey.
//
// With --backgrounds it writes instead:
//   backgrounds-easy.png, backgrounds-medium.png, backgrounds-hard.png
//                                   every face of the level at its card size
//                                   and the board's spacing, in one band per
//                                   board colour: the grey a board opens with
//                                   and the six colours of the menu
//   contactsheet-backgrounds.png    the three stacked at 100 %, 256 colours

#include "platform/forms/imagecontrol.h"
#include "platform/forms/units.h"
#include "quantize.h"
#include "windows/boarddesign.h"
#include "windows/mainframe.h"
#include "windows/pictures.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using platform::ImageControl;

constexpr int margin = 12;
constexpr int gap = 14;
constexpr int captionGap = 3;
constexpr int captionHeight = 30; // two lines
constexpr int minCellWidth = 88;
constexpr int maxCaptionWidth = 112;
constexpr int facesPerRow = 8;
constexpr int maxCombinedWidth = 900;

struct Item
{
    QString caption;
    QPixmap picture;
    QSize size; // drawn size; the picture is stretched to it
};

using Row = std::vector<Item>;

void setBackground(QWidget *widget, QColor colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
}

// The sheet's title in bold in its top left corner.
QLabel *addHeading(QWidget &sheet, const QString &title)
{
    QFont titleFont = sheet.font();
    titleFont.setBold(true);
    auto *heading = new QLabel(title, &sheet);
    heading->setFont(titleFont);
    heading->move(margin, margin);
    heading->adjustSize();
    return heading;
}

// A grey sheet with a title and rows of captioned items. Card-sized items
// share one cell width so that columns line up; a banner takes its own.
QImage drawSheet(const QString &title, const std::vector<Row> &rows)
{
    QWidget sheet;
    setBackground(&sheet, platform::bgrColor(platform::windowGrey));
    const QLabel *heading = addHeading(sheet, title);

    const QFontMetrics metrics(sheet.font());
    int cellWidth = minCellWidth;
    for (const Row &row : rows)
        for (const Item &item : row)
            if (item.size.width() <= maxCaptionWidth)
                cellWidth = std::max({cellWidth, item.size.width(),
                                      std::min(maxCaptionWidth, metrics.horizontalAdvance(item.caption) + 4)});

    int top = margin + heading->height() + gap / 2;
    int right = margin + heading->width();
    for (const Row &row : rows) {
        int rowHeight = 0;
        for (const Item &item : row)
            rowHeight = std::max(rowHeight, item.size.height());
        int left = margin;
        for (const Item &item : row) {
            const int width = std::max(cellWidth, item.size.width());
            auto *image = new ImageControl(ImageControl::Sizing::Stretch, &sheet);
            image->setPicture(item.picture);
            image->setGeometry(left + (width - item.size.width()) / 2, top + rowHeight - item.size.height(),
                               item.size.width(), item.size.height());
            auto *caption = new QLabel(item.caption, &sheet);
            caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            caption->setWordWrap(true);
            caption->setGeometry(left, top + rowHeight + captionGap, width, captionHeight);
            left += width + gap;
        }
        right = std::max(right, left - gap);
        top += rowHeight + captionGap + captionHeight + gap / 2;
    }
    sheet.resize(right + margin, top + margin - gap / 2);
    return sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QSize cardSize(const BoardDesign &design)
{
    return {platform::pixelsFromTwips(design.grid.cardWidth), platform::pixelsFromTwips(design.grid.cardHeight)};
}

QSize ownSize(const QPixmap &picture)
{
    return picture.deviceIndependentSize().toSize();
}

// Every imgChoice member of the level except the board logo: the faces that
// are dealt and the spare ones.
std::vector<Row> faceRows(const BoardDesign &design)
{
    std::vector<Row> rows;
    for (const ChoiceMember &member : design.choices) {
        if (!design.logo.isImage1 && member.index == design.logo.index)
            continue;
        if (rows.empty() || rows.back().size() == facesPerRow)
            rows.emplace_back();
        rows.back().push_back({QStringLiteral("%1 %2").arg(member.index).arg(QLatin1String(member.picture)),
                               picture(member.picture), cardSize(design)});
    }
    return rows;
}

std::vector<Row> otherRows()
{
    const QPixmap back = picture("cardback");
    const QPixmap smiley = picture("smiley");
    const QPixmap pointer = picture("pointer");
    const QPixmap bannerMain = picture("banner_main");
    const QPixmap bannerSplash = picture("banner_splash");
    const QSize easyCard = cardSize(boardDesign(game::Level::Easy));
    const QSize hardCard = cardSize(boardDesign(game::Level::Hard));
    auto sized = [](const char *name, QSize size) {
        return QStringLiteral("%1 %2x%3").arg(QLatin1String(name)).arg(size.width()).arg(size.height());
    };
    return {
        {
            {sized("cardback", ownSize(back)), back, ownSize(back)},
            {sized("Easy, Medium", easyCard), back, easyCard},
            {sized("Hard", hardCard), back, hardCard},
            {QStringLiteral("smiley (icon)"), smiley, ownSize(smiley)},
            {QStringLiteral("pointer"), pointer, ownSize(pointer)},
        },
        {{QStringLiteral("banner_main"), bannerMain, ownSize(bannerMain)}},
        {{QStringLiteral("banner_splash"), bannerSplash, ownSize(bannerSplash)}},
    };
}

// The colours a board can show behind its cards: the grey it opens with and
// the main window's six Background Color commands (0x00BBGGRR, as there).
struct BoardColour
{
    const char *name;
    std::uint32_t bgr;
};
std::vector<BoardColour> boardColours()
{
    std::vector<BoardColour> colours{{"at load", platform::windowGrey}};
    for (const BoardColor &colour : boardColors)
        colours.push_back({colour.caption, colour.bgr});
    return colours;
}

constexpr int bandLabelWidth = 58;
constexpr int maxFacesPerBand = 8;

// The faces of a level in groups of at most eight, the groups as even as
// they can be, so that no group is left with one or two faces.
std::vector<std::vector<ChoiceMember>> faceGroups(const BoardDesign &design)
{
    std::vector<ChoiceMember> faces;
    for (const ChoiceMember &member : design.choices)
        if (design.logo.isImage1 || member.index != design.logo.index)
            faces.push_back(member);
    const std::size_t groups = (faces.size() + maxFacesPerBand - 1) / maxFacesPerBand;
    const std::size_t perGroup = (faces.size() + groups - 1) / groups;
    std::vector<std::vector<ChoiceMember>> result;
    for (std::size_t i = 0; i < faces.size(); i += perGroup)
        result.emplace_back(faces.begin() + static_cast<std::ptrdiff_t>(i),
                            faces.begin() + static_cast<std::ptrdiff_t>(std::min(faces.size(), i + perGroup)));
    return result;
}

// For each group of faces a caption line, then one band per board colour
// with the faces laid out as on the board: card size and the gaps of the
// level's grid, the band's colour showing through transparent pixels.
QImage drawBackgroundSheet(const QString &title, const BoardDesign &design)
{
    QWidget sheet; // white, so that the grey band stands out too
    setBackground(&sheet, Qt::white);
    const QLabel *heading = addHeading(sheet, title);

    const QSize card = cardSize(design);
    const int stepRight = platform::pixelsFromTwips(design.grid.stepRight);
    const int bandGap = platform::pixelsFromTwips(design.grid.stepDown) - card.height();
    const int bandHeight = card.height() + bandGap;
    int top = margin + heading->height() + gap / 2;
    int right = margin + heading->width();
    for (const std::vector<ChoiceMember> &group : faceGroups(design)) {
        const int bandWidth = bandGap + static_cast<int>(group.size()) * stepRight;
        for (std::size_t i = 0; i < group.size(); ++i) {
            auto *caption = new QLabel(QStringLiteral("%1 %2").arg(group[i].index).arg(QLatin1String(group[i].picture)),
                                       &sheet);
            caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            caption->setWordWrap(true);
            caption->setGeometry(margin + bandLabelWidth + bandGap / 2 + static_cast<int>(i) * stepRight, top,
                                 stepRight, captionHeight);
        }
        top += captionHeight + captionGap;
        for (const BoardColour &colour : boardColours()) {
            auto *label = new QLabel(QLatin1String(colour.name), &sheet);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(margin, top, bandLabelWidth - 6, bandHeight);
            auto *band = new QWidget(&sheet);
            setBackground(band, platform::bgrColor(colour.bgr));
            band->setGeometry(margin + bandLabelWidth, top, bandWidth, bandHeight);
            for (std::size_t i = 0; i < group.size(); ++i) {
                auto *image = new ImageControl(ImageControl::Sizing::Stretch, band);
                image->setPicture(picture(group[i].picture));
                image->setGeometry(bandGap + static_cast<int>(i) * stepRight, bandGap / 2, card.width(),
                                   card.height());
            }
            top += bandHeight;
        }
        right = std::max(right, margin + bandLabelWidth + bandWidth);
        top += gap;
    }
    sheet.resize(right + margin, top + margin - gap);
    return sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The sheets one under another, on a white strip between them.
QImage stack(const std::vector<QImage> &sheets)
{
    int width = 0, height = 0;
    for (const QImage &sheet : sheets) {
        width = std::max(width, sheet.width());
        height += sheet.height();
    }
    QImage combined(width, height, QImage::Format_RGB32);
    combined.fill(platform::bgrColor(platform::windowGrey));
    QPainter painter(&combined);
    int top = 0;
    for (const QImage &sheet : sheets) {
        painter.drawImage(0, top, sheet);
        top += sheet.height();
        painter.setPen(Qt::white);
        painter.drawLine(0, top - 1, width, top - 1);
    }
    painter.end();
    if (combined.width() > maxCombinedWidth)
        combined = combined.scaledToWidth(maxCombinedWidth, Qt::SmoothTransformation);
    return combined;
}

// 256 colours by the same median cut the stored pictures use.
QImage reduceColours(const QImage &image)
{
    std::vector<QRgb> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y));
    const QList<QRgb> palette = medianCutPalette(pixels, 256);
    QImage indexed(image.size(), QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    QHash<QRgb, int> nearest;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            auto it = nearest.find(p);
            if (it == nearest.end())
                it = nearest.insert(p, nearestColor(palette, p));
            indexed.setPixel(x, y, static_cast<uint>(*it));
        }
    }
    return indexed;
}

bool save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "contactsheet: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool backgrounds = args.size() == 3 && args[1] == QLatin1String("--backgrounds");
    if (backgrounds)
        args.removeAt(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: contactsheet [--backgrounds] OUTDIR\n");
        return 2;
    }
    const QDir dir(args[1]);
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "contactsheet: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }

    std::vector<QImage> sheets;
    bool ok = true;
    for (const game::Level level : game::levels) {
        const BoardDesign &design = boardDesign(level);
        const QSize card = cardSize(design);
        const QString name = QLatin1String(game::levelInfo(level).name);
        const QString size = QStringLiteral("cards %1x%2").arg(card.width()).arg(card.height());
        if (backgrounds) {
            sheets.push_back(drawBackgroundSheet(
                QStringLiteral("%1 faces on every board colour, %2").arg(name, size), design));
            ok = save(sheets.back(), dir, QStringLiteral("backgrounds-%1.png").arg(name.toLower())) && ok;
        } else {
            sheets.push_back(drawSheet(QStringLiteral("%1 faces, %2").arg(name, size), faceRows(design)));
            ok = save(sheets.back(), dir, name.toLower() + QStringLiteral(".png")) && ok;
        }
    }
    if (backgrounds) {
        ok = save(reduceColours(stack(sheets)), dir, QStringLiteral("contactsheet-backgrounds.png")) && ok;
        return ok ? 0 : 1;
    }
    sheets.push_back(drawSheet(QStringLiteral("Card back, icon, pointer and banners"), otherRows()));
    ok = save(sheets.back(), dir, QStringLiteral("others.png")) && ok;
    ok = save(reduceColours(stack(sheets)), dir, QStringLiteral("contactsheet.png")) && ok;
    return ok ? 0 : 1;
}
