// contactsheet OUTDIR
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

#include "platform/imagecontrol.h"
#include "platform/pictures.h"
#include "platform/units.h"
#include "quantize.h"
#include "windows/boarddesign.h"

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

// A grey sheet with a title and rows of captioned items. Card-sized items
// share one cell width so that columns line up; a banner takes its own.
QImage drawSheet(const QString &title, const std::vector<Row> &rows)
{
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, platform::bgrColor(platform::windowGrey));
    palette.setColor(QPalette::WindowText, Qt::black);
    sheet.setPalette(palette);

    QFont titleFont = sheet.font();
    titleFont.setBold(true);
    auto *heading = new QLabel(title, &sheet);
    heading->setFont(titleFont);
    heading->move(margin, margin);
    heading->adjustSize();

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
    return {platform::twips(design.grid.cardWidth), platform::twips(design.grid.cardHeight)};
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
                               platform::picture(member.picture), cardSize(design)});
    }
    return rows;
}

std::vector<Row> otherRows()
{
    const QPixmap back = platform::picture("cardback");
    const QPixmap smiley = platform::picture("smiley");
    const QPixmap pointer = platform::picture("pointer");
    const QPixmap bannerMain = platform::picture("banner_main");
    const QPixmap bannerSplash = platform::picture("banner_splash");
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
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: contactsheet OUTDIR\n");
        return 2;
    }
    const QDir dir(args[1]);
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "contactsheet: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }

    struct LevelSheet
    {
        game::Level level;
        const char *file;
        const char *name;
    };
    const LevelSheet levels[] = {
        {game::Level::Easy, "easy.png", "Easy"},
        {game::Level::Medium, "medium.png", "Medium"},
        {game::Level::Hard, "hard.png", "Hard"},
    };
    std::vector<QImage> sheets;
    bool ok = true;
    for (const LevelSheet &s : levels) {
        const BoardDesign &design = boardDesign(s.level);
        const QSize card = cardSize(design);
        const QString title =
            QStringLiteral("%1 faces, cards %2x%3").arg(QLatin1String(s.name)).arg(card.width()).arg(card.height());
        sheets.push_back(drawSheet(title, faceRows(design)));
        ok = save(sheets.back(), dir, QLatin1String(s.file)) && ok;
    }
    sheets.push_back(drawSheet(QStringLiteral("Card back, icon, pointer and banners"), otherRows()));
    ok = save(sheets.back(), dir, QStringLiteral("others.png")) && ok;
    ok = save(reduceColours(stack(sheets)), dir, QStringLiteral("contactsheet.png")) && ok;
    return ok ? 0 : 1;
}
