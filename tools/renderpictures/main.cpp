// renderpictures SOURCE.svg OUTPUT WIDTH HEIGHT COLOURS MODE
//   MODE icon:   indexed PNG, 1-bit transparency, at most COLOURS opaque colours
//   MODE opaque: indexed PNG without transparency, at most COLOURS colours
//   MODE jpeg:   JPEG at 96 dpi (COLOURS is ignored)
//   MODE rgba:   full-colour PNG with smooth transparency, for desktop icons
//                (COLOURS is ignored)

#include "quantize.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

int fail(const char *message, const QString &detail = {})
{
    std::fprintf(stderr, "renderpictures: %s %s\n", message, qPrintable(detail));
    return 1;
}

QImage render(QSvgRenderer &svg, int width, int height, bool opaque)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts for <text> need a GUI application, but never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt looks up the session's runtime folder while it starts and warns for
    // every picture when there is none, as in a build; a private one will do.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return fail("usage: SOURCE.svg OUTPUT WIDTH HEIGHT COLOURS icon|opaque|jpeg|rgba");
    const QString source = args[1], output = args[2], mode = args[6];
    const int width = args[3].toInt(), height = args[4].toInt(), colours = args[5].toInt();
    if (width <= 0 || height <= 0 || colours < 2 || colours > 256)
        return fail("bad size or colour count");

    QSvgRenderer svg(source);
    if (!svg.isValid())
        return fail("cannot read", source);

    const bool icon = mode == QLatin1String("icon");
    const bool opaque = mode == QLatin1String("opaque") || mode == QLatin1String("jpeg");
    QImage image = render(svg, width, height, opaque);
    if (mode == QLatin1String("jpeg")) {
        QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        rgb.setDotsPerMeterX(3780); // 96 dpi
        rgb.setDotsPerMeterY(3780);
        return rgb.save(output, "JPEG", 92) ? 0 : fail("cannot write", output);
    }
    if (mode == QLatin1String("rgba"))
        return image.save(output, "PNG") ? 0 : fail("cannot write", output);
    if (!icon && mode != QLatin1String("opaque"))
        return fail("unknown mode", mode);

    // Icons keep hard edges: a pixel is either fully opaque or fully clear.
    std::vector<QRgb> opaquePixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!icon || qAlpha(image.pixel(x, y)) >= 128)
                opaquePixels.push_back(image.pixel(x, y));

    // The clear entry of an icon takes one of the 256 places an 8-bit index
    // can address, so a 256-colour icon keeps 255 for its opaque colours.
    const int offset = icon ? 1 : 0;
    const QList<QRgb> palette = medianCutPalette(opaquePixels, std::min(colours, 256 - offset));
    QImage indexed(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    if (icon)
        table.append(qRgba(0, 0, 0, 0));
    for (QRgb c : palette)
        table.append(c);
    indexed.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            if (icon && qAlpha(p) < 128)
                indexed.setPixel(x, y, 0);
            else
                indexed.setPixel(x, y, static_cast<uint>(offset + nearestColor(palette, p)));
        }
    }
    indexed.setDotsPerMeterX(3780);
    indexed.setDotsPerMeterY(3780);
    return indexed.save(output, "PNG") ? 0 : fail("cannot write", output);
}
