#include "platform/ui/looks.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tavlok::ui {
namespace {

struct IconSource {
    const char* name;   // the SVG file in icons/, without ".svg"
    const char* color;  // replaces the white the files are drawn in; "own" keeps the file's colours
};

IconSource SourceOf(kit::IconId icon) {
    using enum kit::IconId;
    switch (icon) {
        case Release: return {"release", "own"};
        case HomeNormal: return {"home", "ffffff"};
        case HomeSelected: return {"home", "0060c0"};
        case DownloadNormal: return {"download", "ffffff"};
        case DownloadSelected: return {"download", "0060c0"};
        case SettingsNormal: return {"settings", "ffffff"};
        case SettingsSelected: return {"settings", "0060c0"};
        case OfficialActive: return {"official", "ffffff"};
        case OfficialInactive: return {"official", "0088ff"};
        case OfflineActive: return {"offline", "ffffff"};
        case OfflineInactive: return {"offline", "0088ff"};
        case Minimize: return {"minimize", "ffffff"};
        case Close: return {"close", "ffffff"};
        case None: break;
    }
    return {nullptr, nullptr};
}

// Drawn from the SVG file by Qt's image plug-in, which loads the SVG library the first time: only for a size
// that was not drawn at build time (src/CMakeLists.txt).
QImage DrawIcon(const IconSource& source, QSize size) {
    QFile file(QStringLiteral(":/tavlok/icons/%1.svg").arg(QLatin1StringView(source.name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    if (QByteArrayView(source.color) != "own") svg.replace("#ffffff", QByteArray("#") + source.color);
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setAutoDetectImageFormat(false);
    reader.setScaledSize(size);
    return reader.read();
}

}  // namespace

QPixmap IconPixmap(kit::IconId icon, QSize size) {
    const IconSource source = SourceOf(icon);
    if (!source.name || size.isEmpty()) return {};
    const QString drawn = QStringLiteral(":/tavlok/drawn/%1-%2-%3x%4.png")
                              .arg(QLatin1StringView(source.name), QLatin1StringView(source.color))
                              .arg(size.width())
                              .arg(size.height());
    QImage image;
    if (QFile::exists(drawn)) {
        // Read as PNG outright: a reader left to guess the format would load every image plug-in to ask it.
        QImageReader reader(drawn, "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    if (image.isNull()) image = DrawIcon(source, size);
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

const QPixmap& IconCache::Get(kit::IconId icon, QSize size) {
    const auto key = std::make_tuple(static_cast<int>(icon), size.width(), size.height());
    auto found = drawn_.find(key);
    if (found == drawn_.end()) found = drawn_.emplace(key, IconPixmap(icon, size)).first;
    return found->second;
}

void PaintDefaultBackground(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.translate(area.topLeft());
    const double w = area.width();
    const double h = area.height();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x2b, 0x5f, 0xc4));
    sky.setColorAt(0.55, QColor(0x7f, 0xb2, 0xe8));
    sky.setColorAt(1.0, QColor(0xf4, 0xd9, 0xa8));
    painter.fillRect(QRectF(0, 0, w, h), sky);

    // Clear beyond its radius, so only its square is filled: the paint is redone on every frame of a fade.
    const QPointF centre(w * 0.78, h * 0.62);
    const double radius = h * 0.35;
    QRadialGradient sun(centre, radius);
    sun.setColorAt(0.0, QColor(255, 236, 190, 200));
    sun.setColorAt(1.0, QColor(255, 236, 190, 0));
    const QRectF square(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    painter.fillRect(square & QRectF(0, 0, w, h), sun);

    auto hill = [&](double base, double amplitude, double phase, QColor color) {
        QPainterPath path(QPointF(0, h));
        path.lineTo(0, base);
        path.cubicTo(w * (0.25 + phase), base - amplitude, w * (0.45 + phase), base + amplitude * 0.6, w * 0.7,
                     base - amplitude * 0.3);
        path.cubicTo(w * 0.85, base - amplitude * 0.8, w * 0.95, base, w, base - amplitude * 0.2);
        path.lineTo(w, h);
        path.closeSubpath();
        painter.fillPath(path, color);
    };
    hill(h * 0.72, h * 0.12, 0.0, QColor(0x5d, 0x8f, 0x6b));
    hill(h * 0.82, h * 0.10, 0.08, QColor(0x3f, 0x73, 0x52));
    hill(h * 0.92, h * 0.06, -0.05, QColor(0x2c, 0x57, 0x3d));
    painter.restore();
}

// Drawn here rather than named in the style sheet: a picture there is read by Qt's image plug-ins, and an SVG
// one loads the SVG library with them at the first paint.
void PaintComboArrow(QPainter& painter, const QRect& box) {
    const QPointF corner = QRectF(box).center() - QPointF(5, 5);
    QPen pen(QColor(0x5a, 0x6b, 0x82), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF chevron[] = {corner + QPointF(1.5, 3.5), corner + QPointF(5, 7), corner + QPointF(8.5, 3.5)};
    painter.drawPolyline(chevron, 3);
    painter.restore();
}

const char* SkinName(kit::Skin skin) {
    using enum kit::Skin;
    switch (skin) {
        case Plain: return "plain";
        case TitleTab: return "titleTab";
        case TitleButton: return "titleButton";
        case LoginTab: return "loginTab";
        case MenuItem: return "menuItem";
        case Marker: return "marker";
        case Panel: return "panel";
        case Sidebar: return "sidebar";
        case Transparent: return "transparent";
        case Primary: return "primary";
        case Field: return "field";
        case Track: return "track";
        case Bar: return "bar";
    }
    return "plain";
}

int DefaultTextColor(kit::Skin skin) {
    using enum kit::Skin;
    switch (skin) {
        case TitleTab:
        case TitleButton:
        case LoginTab:
        case Primary: return 0xFFFFFF;
        case MenuItem: return 0x606060;
        default: return 0x333333;
    }
}

QColor FromBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

namespace {

// The first CJK face of our choice that is installed, found once. One family, not the list: given a list, Qt
// asks fontconfig for the fallbacks of every face it loads at once (a sort of all fonts each time), while for
// one family it asks only when a character is missing from it, which the CJK faces seldom are.
QStringList UiFamilies() {
    static const QStringList families = [] {
        const QStringList preferred = {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                                       QStringLiteral("WenQuanYi Micro Hei")};
        for (const QString& family : preferred) {
            if (QFontDatabase::hasFamily(family)) return QStringList{family};
        }
        return preferred + QStringList{QStringLiteral("sans-serif")};
    }();
    return families;
}

}  // namespace

QFont UiFont(int pixels, bool bold) {
    QFont font;
    font.setFamilies(UiFamilies());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Sizes in pixels throughout, so the text keeps its place in the form on any screen. Text colours are not
// here: the program sets them per control.
QString SkinStyleSheet() {
    return QStringLiteral(R"(
QToolButton[skin="titleTab"] { border: none; border-radius: 15px; background: transparent; font-size: 14px;
    padding: 0 6px; }
QToolButton[skin="titleTab"]:hover { background: rgba(255, 255, 255, 40); }
QToolButton[skin="titleTab"]:checked { background: rgba(255, 255, 255, 235); }
QToolButton[skin="titleButton"] { border: none; background: transparent; }
QToolButton[skin="titleButton"]:hover { background: rgba(255, 255, 255, 50); }
QToolButton[skin="titleButton"]:pressed { background: rgba(0, 0, 0, 40); }
QToolButton[skin="loginTab"] { border: none; border-radius: 4px; background: transparent; font-size: 13px; }
QToolButton[skin="loginTab"]:checked { background: #0060c0; }
QToolButton[skin="menuItem"] { border: none; background: transparent; text-align: left; font-size: 13px;
    padding-left: 0; }
QToolButton[skin="menuItem"]:hover { background: rgba(0, 96, 192, 20); }
QToolButton[skin="menuItem"]:checked { background: rgba(0, 96, 192, 30); }
QWidget[skin="marker"] { background: #0060c0; }
QGroupBox[skin="panel"] { background: rgba(255, 255, 255, 225); border: 1px solid rgba(0, 0, 0, 30);
    border-radius: 6px; margin: 0; }
QGroupBox[skin="panel"]::title { subcontrol-origin: padding; subcontrol-position: top left; left: 14px; top: 10px;
    font-size: 14px; }
QGroupBox[skin="sidebar"] { background: rgba(255, 255, 255, 235); border: 1px solid rgba(0, 0, 0, 30);
    border-radius: 6px; margin: 0; }
QGroupBox[skin="transparent"] { background: transparent; border: none; margin: 0; }
QGroupBox[skin="plain"] { border: none; margin: 0; }
QPushButton[skin="primary"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f86e8, stop:1 #1b63c6);
    border: none; border-radius: 6px; font-size: 14px; }
QPushButton[skin="primary"]:hover { background: #3b93f2; }
QPushButton[skin="primary"]:pressed { background: #1656ad; }
QPushButton[skin="primary"]:disabled { background: #9db4d3; }
QLineEdit[skin="field"], QComboBox[skin="field"] { background: rgba(255, 255, 255, 240); color: #222222;
    border: 1px solid #b8c4d6; border-radius: 4px; padding: 0 8px; font-size: 13px; }
QLineEdit[skin="field"]:focus, QComboBox[skin="field"]:focus { border-color: #0060c0; }
QLineEdit[badText="true"], QComboBox[badText="true"] { border: 2px solid #d03030; }
QComboBox[skin="field"]::drop-down { border: none; width: 24px; }
QScrollBar[skin="track"] { background: rgba(0, 0, 0, 25); border: none; border-radius: 5px; width: 10px; }
QScrollBar[skin="track"]::handle { background: rgba(0, 96, 192, 170); border-radius: 5px; min-height: 30px; }
QScrollBar[skin="track"]::add-line, QScrollBar[skin="track"]::sub-line { height: 0; border: none; }
QScrollBar[skin="track"]::add-page, QScrollBar[skin="track"]::sub-page { background: none; }
QSlider[skin="track"]::groove:horizontal { height: 6px; background: #d3dbe8; border-radius: 3px; }
QSlider[skin="track"]::sub-page:horizontal { background: #2f86e8; border-radius: 3px; }
QSlider[skin="track"]::handle:horizontal { background: #ffffff; border: 2px solid #1b63c6; width: 12px;
    margin: -5px 0; border-radius: 8px; }
QProgressBar[skin="bar"] { background: #dde5f0; border: none; border-radius: 4px; text-align: center;
    color: #233; font-size: 12px; }
QProgressBar[skin="bar"]::chunk { background: #2f86e8; border-radius: 4px; }
QLabel { background: transparent; }
)");
}

}  // namespace tavlok::ui
