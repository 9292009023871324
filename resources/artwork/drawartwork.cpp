// Draws every picture of the resource bundle: the application icon (PNG and a multi-size Windows
// icon), the small section pictures of the main window, the launch-button picture and the logos;
// and the icons installed into the desktop's icon theme (PNG at the theme's usual sizes and a
// scalable SVG).
//
// All of them share one motif: a rounded square cut into tiles, one large tile and smaller ones,
// coloured along a sunset-to-lagoon gradient, the way the variable mode fills plain regions with
// large tiles and detailed regions with small ones.
//
// Run make-artwork.sh; it writes the files next to it, one directory up. The build never runs this.
#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QString outDir;

// The palette: warm at the bottom left, cool at the top right.
const QColor kNavyTop(0x23, 0x33, 0x57);
const QColor kNavyBottom(0x14, 0x1d, 0x33);
const QColor kStops[] = {
    QColor(0xf2, 0x6b, 0x3a), // coral orange
    QColor(0xf6, 0xb2, 0x3e), // sun
    QColor(0x9c, 0xc9, 0x5a), // leaf
    QColor(0x2e, 0xb8, 0xa9), // lagoon
    QColor(0x2f, 0x80, 0xd1), // sky
    QColor(0x5b, 0x5f, 0xd6), // indigo
};
constexpr int kStopCount = int(sizeof(kStops) / sizeof(kStops[0]));

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Colour at position t in 0..1 along the palette.
QColor paletteAt(double t)
{
    t = std::clamp(t, 0.0, 1.0) * (kStopCount - 1);
    const int i = std::min(int(t), kStopCount - 2);
    return mix(kStops[i], kStops[i + 1], t - i);
}

// A small fixed jitter so that neighbouring tiles differ a little, as photos would.
double jitter(int i, int j)
{
    static const double table[] = {0.04, -0.05, 0.02, -0.02, 0.06, -0.04, 0.01, -0.06, 0.03};
    return table[(i * 7 + j * 4) % 9];
}

void fillColouredTile(QPainter &p, const QRectF &r, const QColor &base, double radius);

void fillTile(QPainter &p, const QRectF &r, double t, double radius)
{
    fillColouredTile(p, r, paletteAt(t), radius);
}

// The tile arrangement inside a unit square: one 2 x 2 tile at the top left, one 2 x 2 at the
// bottom right, small tiles elsewhere (cells of a 4 x 4 grid). Small sizes get a 2 x 2 grid.
struct Cell {
    int col, row, span;
};

std::vector<Cell> arrangement(bool simple)
{
    if (simple)
        return {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    std::vector<Cell> cells{{0, 0, 2}, {2, 2, 2}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const bool inFirst = c < 2 && r < 2;
            const bool inSecond = c >= 2 && r >= 2;
            if (!inFirst && !inSecond)
                cells.push_back({c, r, 1});
        }
    return cells;
}

// The mark's colours, cell by cell (column, row of the top-left cell): a warm large tile, a cool
// large tile, and the small ones between them.
QColor markColour(const Cell &c, bool simple)
{
    if (simple) {
        static const QColor colours[2][2] = {{kStops[0], kStops[3]}, {kStops[1], kStops[4]}};
        return colours[c.col][c.row];
    }
    if (c.span == 2)
        return c.col == 0 ? kStops[0] : kStops[4];
    // [column][row] for the small cells; the large tiles' cells are never looked up.
    static const QColor colours[4][4] = {
        {{}, {}, kStops[1], kStops[2]},
        {{}, {}, kStops[3], kStops[5]},
        {kStops[1], kStops[3], {}, {}},
        {kStops[2], kStops[5], {}, {}},
    };
    return colours[c.col][c.row];
}

void fillColouredTile(QPainter &p, const QRectF &r, const QColor &base, double radius)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, base.lighter(118));
    g.setColorAt(1, base.darker(108));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

// The tiles alone, laid out in r; grid is 2 or 4 cells a side.
void drawTiles(QPainter &p, const QRectF &r, bool simple, double gapRatio)
{
    const int n = simple ? 2 : 4;
    const double gap = r.width() * gapRatio;
    const double cell = (r.width() - gap * (n - 1)) / n;
    for (const Cell &c : arrangement(simple)) {
        const double x = r.left() + c.col * (cell + gap);
        const double y = r.top() + c.row * (cell + gap);
        const double side = c.span * cell + (c.span - 1) * gap;
        fillColouredTile(p, QRectF(x, y, side, side), markColour(c, simple),
                         std::max(0.6, side * 0.14));
    }
}

// The application mark: a navy rounded square holding the tiles.
void drawMark(QPainter &p, const QRectF &r)
{
    const double s = r.width();
    const bool simple = s < 30;
    QRectF body = r.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02);
    if (s >= 64) {
        // A soft shadow under the body.
        for (int i = 4; i >= 1; --i) {
            QColor shadow(20, 30, 50, 9);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow);
            const double d = s * 0.006 * i;
            p.drawRoundedRect(body.adjusted(-d * 0.4, d * 0.6, d * 0.4, d * 1.4), s * 0.2, s * 0.2);
        }
        body = body.adjusted(s * 0.02, s * 0.01, -s * 0.02, -s * 0.04);
    }
    QLinearGradient bg(body.topLeft(), body.bottomLeft());
    bg.setColorAt(0, kNavyTop);
    bg.setColorAt(1, kNavyBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    const double radius = body.width() * (simple ? 0.18 : 0.2);
    p.drawRoundedRect(body, radius, radius);
    if (s >= 64) {
        // A thin light rim on the upper edge.
        QPainterPath rim;
        rim.addRoundedRect(body, radius, radius);
        QLinearGradient rg(body.topLeft(), body.bottomLeft());
        rg.setColorAt(0, QColor(255, 255, 255, 70));
        rg.setColorAt(0.5, QColor(255, 255, 255, 0));
        // The SVG generator writes a gradient pen as a black one: a plain faint line there.
        if (p.device()->devType() == QInternal::Image)
            p.setPen(QPen(QBrush(rg), s * 0.006));
        else
            p.setPen(QPen(QColor(255, 255, 255, 36), s * 0.006));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rim);
    }
    const double margin = body.width() * (simple ? 0.16 : 0.15);
    drawTiles(p, body.adjusted(margin, margin, -margin, -margin), simple, simple ? 0.14 : 0.05);
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void save(const QImage &img, const QString &name)
{
    const QString path = outDir + "/" + name;
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s %dx%d\n", qPrintable(name), img.width(), img.height());
}

QImage markImage(int size)
{
    QImage img = blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, QRectF(0, 0, size, size));
    return img;
}

// ---- Icon theme -------------------------------------------------------------------------------
// hicolor/<size>x<size>/apps/<id>.png and hicolor/scalable/apps/<id>.svg under icons/, the layout
// of a freedesktop icon theme, so the tree installs as it stands.
void saveThemeIcons(const QString &id)
{
    const QString root = QStringLiteral("icons/hicolor/");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = root + QStringLiteral("%1x%1/apps").arg(size);
        QDir(outDir).mkpath(dir);
        save(markImage(size), dir + QLatin1Char('/') + id + QStringLiteral(".png"));
    }

    // The large form of the mark, drawn by the same code into SVG.
    const QString dir = root + QStringLiteral("scalable/apps");
    QDir(outDir).mkpath(dir);
    const QString name = dir + QLatin1Char('/') + id + QStringLiteral(".svg");
    QSvgGenerator svg;
    svg.setFileName(outDir + QLatin1Char('/') + name);
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("Tesra"));
    svg.setDescription(QStringLiteral("Tesra application icon"));
    {
        QPainter p(&svg);
        p.setRenderHint(QPainter::Antialiasing);
        drawMark(p, QRectF(0, 0, 256, 256));
    }
    // The generator gives the size in millimetres at its resolution; icon themes and their tools
    // expect plain pixels.
    QFile file(outDir + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        text.replace(QRegularExpression(QStringLiteral("<svg width=\"[^\"]*\" height=\"[^\"]*\"")),
                     QStringLiteral("<svg width=\"256\" height=\"256\""));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    std::printf("%s scalable\n", qPrintable(name));
}

// ---- Windows icon file ------------------------------------------------------------------------
// Entries below 256 pixels are 32-bit DIBs (with the AND mask the format wants), the 256-pixel
// entry is PNG, which is what every Windows version since Vista reads.
QByteArray dibEntry(const QImage &src)
{
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0)
       << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            ds << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
               << quint8(qAlpha(line[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        ds.writeRawData(row.constData(), row.size());
    }
    return out;
}

void saveIco(const std::vector<int> &sizes, const QString &name)
{
    std::vector<QByteArray> payloads;
    for (int s : sizes) {
        const QImage img = markImage(s);
        if (s >= 256) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.convertToFormat(QImage::Format_ARGB32).save(&buf, "PNG");
            payloads.push_back(png);
        } else {
            payloads.push_back(dibEntry(img));
        }
    }
    QFile f(outDir + "/" + name);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return;
    }
    QDataStream ds(&f);
    ds.setByteOrder(QDataStream::LittleEndian);
    const quint16 count = quint16(sizes.size());
    ds << quint16(0) << quint16(1) << count;
    quint32 offset = 6 + 16 * count;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int s = sizes[i];
        const quint8 dim = s >= 256 ? 0 : quint8(s);
        ds << dim << dim << quint8(0) << quint8(0) << quint16(1) << quint16(32)
           << quint32(payloads[i].size()) << offset;
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray &p : payloads)
        ds.writeRawData(p.constData(), p.size());
    std::printf("%s %zu images\n", qPrintable(name), sizes.size());
}

// ---- The other pictures -------------------------------------------------------------------------

// A photo print: white frame, sky, sun and hills. Used by the reference and library pictures.
void drawPhoto(QPainter &p, const QRectF &r, double angle, double tone)
{
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    const QRectF f(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    const double border = std::max(1.0, r.width() * 0.09);
    p.setPen(QPen(QColor(0x3a, 0x4a, 0x66), std::max(0.8, r.width() * 0.05)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(f, r.width() * 0.08, r.width() * 0.08);
    const QRectF pic = f.adjusted(border, border, -border, -border);
    QLinearGradient sky(pic.topLeft(), pic.bottomLeft());
    sky.setColorAt(0, mix(QColor(0x6c, 0xb6, 0xf0), kStops[5], tone));
    sky.setColorAt(1, mix(QColor(0xc8, 0xe6, 0xfb), kStops[1], tone * 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(pic);
    p.setClipRect(pic);
    p.setBrush(kStops[1]);
    const double sun = pic.width() * 0.22;
    p.drawEllipse(QPointF(pic.left() + pic.width() * 0.72, pic.top() + pic.height() * 0.3), sun / 2,
                  sun / 2);
    QPainterPath hills;
    hills.moveTo(pic.left(), pic.bottom());
    hills.lineTo(pic.left(), pic.top() + pic.height() * 0.7);
    hills.lineTo(pic.left() + pic.width() * 0.35, pic.top() + pic.height() * 0.42);
    hills.lineTo(pic.left() + pic.width() * 0.6, pic.top() + pic.height() * 0.68);
    hills.lineTo(pic.left() + pic.width() * 0.78, pic.top() + pic.height() * 0.55);
    hills.lineTo(pic.right(), pic.top() + pic.height() * 0.75);
    hills.lineTo(pic.right(), pic.bottom());
    hills.closeSubpath();
    p.setBrush(kStops[3].darker(115));
    p.drawPath(hills);
    p.restore();
}

QImage referencePicture()
{
    QImage img = blank(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawPhoto(p, QRectF(1.5, 3, 17, 14), 0, 0.0);
    return img;
}

QImage libraryPicture()
{
    QImage img = blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawPhoto(p, QRectF(1.5, 2.5, 15, 12.5), -10, 0.8);
    drawPhoto(p, QRectF(4.5, 5.5, 15, 12.5), 0, 0.4);
    drawPhoto(p, QRectF(7.5, 9.5, 15, 12.5), 8, 0.0);
    return img;
}

// The launch picture, 96 x 48 (the button shows it at 32 pixels wide): small tiles on the left
// growing into a large tile, with a play arrow over the large one.
QImage launchPicture()
{
    QImage img = blank(96, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double gap = 3;
    // Column of 4 small tiles, column of 2 medium tiles, then one large tile.
    double x = 2;
    const double top = 2, height = 44;
    const QColor small[] = {kStops[0], kStops[1], kStops[2], kStops[3]};
    const QColor medium[] = {kStops[1], kStops[3]};
    double side = (height - gap * 3) / 4;
    for (int i = 0; i < 4; ++i)
        fillColouredTile(p, QRectF(x, top + i * (side + gap), side, side), small[i], side * 0.2);
    x += side + gap;
    side = (height - gap) / 2;
    for (int i = 0; i < 2; ++i)
        fillColouredTile(p, QRectF(x, top + i * (side + gap), side, side), medium[i], side * 0.2);
    x += side + gap;
    const QRectF big(x, top, height, height);
    fillColouredTile(p, big, kStops[4], height * 0.16);
    QPainterPath arrow;
    const QPointF c = big.center() + QPointF(height * 0.05, 0);
    const double a = height * 0.24;
    arrow.moveTo(c + QPointF(-a * 0.8, -a));
    arrow.lineTo(c + QPointF(a, 0));
    arrow.lineTo(c + QPointF(-a * 0.8, a));
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::white, height * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
    return img;
}

QFont wordmarkFont(double pixelSize)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(int(pixelSize));
    f.setLetterSpacing(QFont::PercentageSpacing, 96);
    return f;
}

void drawWordmark(QPainter &p, const QRectF &r, double pixelSize, Qt::Alignment align)
{
    p.setFont(wordmarkFont(pixelSize));
    p.setPen(kNavyTop);
    p.drawText(r, int(align), QStringLiteral("Tesra"));
}

// 800 x 700: the mark above the name and a thin line of tiles under it.
QImage bigLogo()
{
    QImage img = blank(800, 700);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawMark(p, QRectF(200, 20, 400, 400));
    drawWordmark(p, QRectF(0, 420, 800, 180), 150, Qt::AlignCenter);
    const int n = 12;
    const double side = 30, gap = 8;
    const double x0 = (800 - (n * side + (n - 1) * gap)) / 2;
    for (int i = 0; i < n; ++i)
        fillTile(p, QRectF(x0 + i * (side + gap), 625, side, side), double(i) / (n - 1), 6);
    return img;
}

// 192 x 85: the mark and the name side by side.
QImage textLogo()
{
    QImage img = blank(192, 85);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawMark(p, QRectF(4, 12, 62, 62));
    drawWordmark(p, QRectF(72, 10, 120, 50), 38, Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), -1));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(0x5a, 0x67, 0x80));
    p.drawText(QRectF(74, 52, 118, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("photo mosaic"));
    return img;
}

// 85 x 24: the badge of the link to the program's page on a social network: a share glyph and the
// name on a blue pill.
QImage socialBadge()
{
    QImage img = blank(85, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, 24);
    g.setColorAt(0, kStops[4].lighter(110));
    g.setColorAt(1, kStops[4].darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 84, 23), 11.5, 11.5);
    // Share glyph: three dots joined by two lines.
    const QPointF a(9, 12), b(18, 6.5), c(18, 17.5);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(a, b);
    p.drawLine(a, c);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const QPointF &pt : {a, b, c})
        p.drawEllipse(pt, 2.8, 2.8);
    QFont f = wordmarkFont(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(25, 0, 56, 24), Qt::AlignCenter, QStringLiteral("Tesra"));
    return img;
}

// 256 x 256: a browser window whose page is a mosaic, with a pointer on one tile, for the
// explanation of the web export.
QImage webPicture()
{
    QImage img = blank(256, 256);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF win(14, 30, 228, 196);
    for (int i = 5; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawRoundedRect(win.adjusted(-i * 0.6, i * 0.8, i * 0.6, i * 1.6), 16, 16);
    }
    p.setBrush(QColor(0xf3, 0xf6, 0xfb));
    p.setPen(QPen(QColor(0xaf, 0xb1, 0xb5), 1.5));
    p.drawRoundedRect(win, 14, 14);
    // Title bar with three dots and an address field.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(win.left(), win.top(), win.width(), 34), 14, 14);
    bar.addRect(QRectF(win.left(), win.top() + 20, win.width(), 14));
    p.setPen(Qt::NoPen);
    p.setBrush(kNavyTop);
    p.drawPath(bar.simplified());
    const QColor dots[] = {kStops[0], kStops[1], kStops[3]};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(QPointF(win.left() + 18 + i * 15, win.top() + 17), 4.5, 4.5);
    }
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(win.left() + 70, win.top() + 9, win.width() - 86, 16), 8, 8);
    // The page: a mosaic of mixed tile sizes.
    const QRectF page(win.left() + 16, win.top() + 48, win.width() - 32, win.height() - 62);
    const int cols = 8, rows = 5;
    const double gap = 4;
    const double cw = (page.width() - gap * (cols - 1)) / cols;
    const double ch = (page.height() - gap * (rows - 1)) / rows;
    bool used[rows][cols] = {};
    auto tileAt = [&](int c, int r, int span) {
        for (int i = 0; i < span; ++i)
            for (int j = 0; j < span; ++j)
                used[r + j][c + i] = true;
        const QRectF t(page.left() + c * (cw + gap), page.top() + r * (ch + gap),
                       span * cw + (span - 1) * gap, span * ch + (span - 1) * gap);
        const double tone = 0.5 * ((c + span / 2.0) / cols + 1.0 - (r + span / 2.0) / rows)
            + jitter(c, r);
        fillTile(p, t, tone, 4);
    };
    tileAt(0, 0, 2);
    tileAt(5, 2, 2);
    tileAt(3, 3, 2);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (!used[r][c])
                tileAt(c, r, 1);
    // A highlighted tile and a pointer on it.
    const QRectF hot(page.left() + 6 * (cw + gap), page.top() + 0 * (ch + gap), cw, ch);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3));
    p.drawRoundedRect(hot.adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
    QPainterPath hand;
    const QPointF tip = hot.center() + QPointF(2, 4);
    hand.moveTo(tip);
    hand.lineTo(tip + QPointF(0, 44));
    hand.lineTo(tip + QPointF(11, 34));
    hand.lineTo(tip + QPointF(19, 52));
    hand.lineTo(tip + QPointF(27, 48));
    hand.lineTo(tip + QPointF(19, 31));
    hand.lineTo(tip + QPointF(33, 30));
    hand.closeSubpath();
    p.setPen(QPen(kNavyBottom, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    return img;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    save(markImage(512), QStringLiteral("icone.png"));
    saveIco({16, 20, 24, 32, 40, 48, 64, 72, 96, 128, 256}, QStringLiteral("icon.ico"));
    save(launchPicture(), QStringLiteral("iconeLancement.png"));
    save(libraryPicture(), QStringLiteral("iconeBiblio.png"));
    save(referencePicture(), QStringLiteral("iconeImage.png"));
    save(bigLogo(), QStringLiteral("logo.png"));
    save(textLogo(), QStringLiteral("logoTexte.png"));
    save(socialBadge(), QStringLiteral("socialBadge.png"));
    save(webPicture(), QStringLiteral("logoWeb.png"));
    saveThemeIcons(QStringLiteral(TESRA_APP_ID));
    return 0;
}
