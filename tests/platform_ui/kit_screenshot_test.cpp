/*
 * Draws the kit's windows as a player would see them, saves each view as a PNG under
 * TAVLOK_SCREENSHOT_DIR and checks pixels in the images. ScreenshotTest adds Fill, which loads
 * sample contents the way the window holds them after start, and Shoot, which pumps, grabs a form,
 * saves it and checks that it is not near blank. The first test checks the CJK font and grabs
 * every page of both forms; the second checks that the mask blends as one picture.
 */
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <algorithm>
#include <cstdlib>

#include "kit_fixture.h"
#include "platform/ui/looks.h"

namespace tavlok::kit_test {
namespace {

using enum kit::Ctl;
using enum kit::Prop;

// Colours in an image, counted up to a bound: a blank or one-colour picture has a handful.
int DistinctColors(const QImage& image, int enough = 400) {
    // Samples every second pixel in each direction and stops once enough colours are seen. The
    // result is the smaller of the colour count and enough; a 780×400 grab takes at most 390×200
    // samples.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            seen.insert(image.pixel(x, y));
            if (seen.size() >= enough) return enough;
        }
    }
    return static_cast<int>(seen.size());
}

// Counts pixels whose red, green and blue are all above 220.
int NearWhite(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220) ++count;
        }
    }
    return count;
}

class ScreenshotTest : public KitTest {
protected:
    // Saves the window as a player sees it and checks it is a drawn window, not an empty one.
    QImage Shoot(kit::Form form, const char* name) {
        // EXPECT is used rather than ASSERT because the function returns a value; a missing window
        // gives a null image.
        QWidget* window = ui::WindowOf(*kit, form);
        EXPECT_NE(window, nullptr);
        if (!window) return {};
        // Pumping first lets pending updates and deferred work be drawn before the grab.
        Pump();
        const QImage image = window->grab().toImage();
        QDir().mkpath(QStringLiteral(TAVLOK_SCREENSHOT_DIR));
        // The directory macro is a string literal, so it joins "/%1.png" at compile time; arg then
        // fills in the name.
        const QString path = QStringLiteral(TAVLOK_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_EQ(image.size(), window->size());
        // A window with fewer than 100 distinct sampled colours is reported as blank.
        EXPECT_GE(DistinctColors(image), 100) << name << " looks blank";
        return image;
    }

    // Sample contents, as the window holds them once it has started.
    void Fill() {
        // Fill starts from page 1, with the pages and the settings area in their started places.
        ShowPage(1);
        EXPECT_TRUE(kit->SetIcon(主页, kit::IconId::HomeSelected));
        EXPECT_TRUE(kit->SetInt(主页, Selected, 1));
        EXPECT_TRUE(kit->SetInt(主页, TextColor, 0xC06000));
        EXPECT_TRUE(kit->SetText(标签_软件公告_标题1, "欢迎使用 Tavlok！公告服务器的文字显示在这里，<b>标记</b>照原样显示。"));
        EXPECT_TRUE(kit->SetText(账号, "player@example.com"));
        EXPECT_TRUE(kit->SetText(密码, "secret"));
        EXPECT_TRUE(kit->SetText(组合框_版本, "1.20.1"));
        EXPECT_TRUE(kit->AddItem(组合框_版本, "1.20.1"));
        EXPECT_TRUE(kit->DefineCells(图标列表框EX2, {{true, {12, 12, 33, 34}, 12, 0},
                                                     {false, {50, 11, 300, 20}, 14, 0},
                                                     {false, {50, 28, 300, 20}, 12, 0x606060},
                                                     {false, {600, 28, 300, 20}, 12, 0x606060}}));
        const char* ids[] = {"1.20.4", "1.20.3", "1.20.2", "1.20.1", "1.19.4", "1.18.2", "1.16.5"};
        for (const char* id : ids) {
            // Each new row's number, returned by AddRow, is used to address its cells.
            const int row = kit->AddRow(图标列表框EX2);
            EXPECT_TRUE(kit->SetCellIcon(图标列表框EX2, row, 1, kit::IconId::Release));
            EXPECT_TRUE(kit->SetCellText(图标列表框EX2, row, 2, id));
            EXPECT_TRUE(kit->SetCellText(图标列表框EX2, row, 3, Text("正式版，发布于") + "2023-12-07T12:56:20+00:00"));
            EXPECT_TRUE(kit->SetCellText(图标列表框EX2, row, 4, "https://127.0.0.1/v1/" + std::string(id) + ".json"));
        }
        // With 7 rows, the list is 420 high, its group 480, the scroll maximum 480-172=308 and the
        // sliding area 480+248=728.
        const int rows = static_cast<int>(std::size(ids));
        EXPECT_TRUE(kit->SetText(标签_正式版, "正式版(" + std::to_string(rows) + ")"));
        EXPECT_TRUE(kit->SetInt(图标列表框EX2, Height, rows * 60));
        EXPECT_TRUE(kit->SetInt(分组_正式列表, Height, rows * 60 + 60));
        EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, rows * 60 + 60 - 172));
        EXPECT_TRUE(kit->SetInt(分组_滑动区, Height, rows * 60 + 60 + 248));
        EXPECT_TRUE(kit->AddItem(组合框EX1, "全屏窗口"));
        EXPECT_TRUE(kit->AddItem(组合框EX1, "默认大小"));
        EXPECT_TRUE(kit->AddItem(组合框EX2, "始终可见"));
        EXPECT_TRUE(kit->SetText(内存大小, "4096"));
        EXPECT_TRUE(kit->SetText(JVM参数, "-XX:+UseG1GC"));
        EXPECT_TRUE(kit->SetText(下载版本, "1.20.4"));
        EXPECT_TRUE(kit->SetText(下载内容, "下载开始\r\nhttps://127.0.0.1/natives-linux.jar下载完成\r\n"));
        EXPECT_TRUE(kit->SetInt(进度条1, Position, 40));
    }
};

TEST_F(ScreenshotTest, EveryPageOfBothFormsIsDrawnWithChineseText) {
    // A CJK face is installed and chosen for the window's text.
    const QFont font = ui::UiFont(13);
    // A CJK face must be installed and chosen by ui::UiFont, and it must contain the sampled
    // characters.
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        << "fonts-noto-cjk is missing (scripts/install-deps)";
    EXPECT_TRUE(QFontInfo(font).family().contains(QStringLiteral("CJK"))) << QFontInfo(font).family().toStdString();
    const QFontMetrics metrics(font);
    for (char32_t c : {U'启', U'动', U'游', U'戏', U'设', U'置'}) EXPECT_TRUE(metrics.inFontUcs4(c));

    Fill();
    const QImage home = Shoot(kit::Form::Main, "main-1-home");
    // The launch button's caption is drawn: white strokes on its blue face.
    const QRect launch(0 + 10 + 24, 60 + 304, 166, 64);
    // More than 150 of the button's 166×64 pixels must be near white.
    EXPECT_GT(NearWhite(home.copy(launch)), 150);
    EXPECT_TRUE(kit->SetInt(选择夹_登陆, CurrentPage, 2));
    Shoot(kit::Form::Main, "main-1-home-offline");
    EXPECT_TRUE(kit->SetInt(选择夹_主体, CurrentPage, 2));
    Shoot(kit::Form::Main, "main-2-download");
    EXPECT_TRUE(kit->SetInt(选择夹_主体, CurrentPage, 3));
    Shoot(kit::Form::Main, "main-3-settings");
    // The area's top and the bar's position are set together to -532 and 532 to show the end of
    // the settings.
    EXPECT_TRUE(kit->SetInt(分组_滑动区2, Top, -532));
    EXPECT_TRUE(kit->SetInt(滑块条EX2, Position, 532));
    Shoot(kit::Form::Main, "main-3-settings-end");
    EXPECT_TRUE(kit->SetInt(选择夹_主体, CurrentPage, 4));
    Shoot(kit::Form::Main, "main-4-version-download");
    // The fade: the mask halfway over the pages.
    EXPECT_TRUE(kit->CopyPicture(图片框_背景, 图片框_遮罩));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Left, 10));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Visible, 1));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Opacity, 128));
    Shoot(kit::Form::Main, "main-fade");

    // The progress form is loaded with no handler, and its bar shows 2 of 3.
    ASSERT_TRUE(kit->Load(kit::Form::Progress, nullptr));
    EXPECT_TRUE(kit->SetInt(进度窗口_进度条1, Maximum, 3));
    EXPECT_TRUE(kit->SetInt(进度窗口_进度条1, Position, 2));
    EXPECT_TRUE(kit->SetText(进度窗口_标签5, "2"));
    Shoot(kit::Form::Progress, "progress");
}

// The mask paints the form's background at an opacity a band at a time: it must come out as the whole picture
// blended over the page, with no seam, offset or layer of its own blended apart.
TEST_F(ScreenshotTest, TheMaskBlendsTheBackgroundOverThePageAsOnePicture) {
    Fill();
    EXPECT_TRUE(kit->CopyPicture(图片框_背景, 图片框_遮罩));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Left, 10));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Visible, 1));
    QWidget* window = ui::WindowOf(*kit, kit::Form::Main);
    ASSERT_NE(window, nullptr);
    // The mask's window rectangle: left 10 as set, top 60 and size 780×400, as in the table.
    const QRect mask(10, 60, 780, 400);
    // Grabs only the mask's area at a given opacity. The conversion to RGB32 means colours are
    // compared without alpha.
    auto shoot = [&](int opacity) {
        EXPECT_TRUE(kit->SetInt(图片框_遮罩, Opacity, opacity));
        Pump();
        return window->grab(mask).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Opacity 0 shows the page alone, and 255 shows the background alone; these are the two ends
    // of the blend.
    const QImage page = shoot(0);
    const QImage opaque = shoot(255);
    const QImage faded = shoot(128);
    // A reference drawing of the default background, painted at its own size, for comparison with
    // the opaque grab.
    QImage drawn(mask.size(), QImage::Format_RGB32);
    {
        QPainter painter(&drawn);
        ui::PaintDefaultBackground(painter, QRectF(QPointF(0, 0), QSizeF(ui::kDefaultBackgroundSize)));
    }
    ASSERT_EQ(faded.size(), mask.size());
    int off = 0;
    int worst = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            const QColor under = page.pixelColor(x, y);
            const QColor over = opaque.pixelColor(x, y);
            const QColor got = faded.pixelColor(x, y);
            // The expected result at opacity 128 of 255, rounded. For example, under 0 and over
            // 255 give (0 + 32640 + 127) / 255 = 128.
            auto blend = [](int a, int b) { return (a * 127 + b * 128 + 127) / 255; };
            const int miss = std::max({std::abs(got.red() - blend(under.red(), over.red())),
                                       std::abs(got.green() - blend(under.green(), over.green())),
                                       std::abs(got.blue() - blend(under.blue(), over.blue()))});
            worst = std::max(worst, miss);
            const QColor scene = drawn.pixelColor(x, y);
            const int apart = std::max({std::abs(over.red() - scene.red()), std::abs(over.green() - scene.green()),
                                        std::abs(over.blue() - scene.blue())});
            // A seam, an offset or a separately blended layer would show as opaque pixels more
            // than 2 away from the reference in some channel.
            if (apart > 2) ++off;
        }
    }
    // Every channel of the faded grab must be within 3 of the blend of the two end grabs.
    EXPECT_LE(worst, 3);
    EXPECT_EQ(off, 0) << "pixels where the opaque mask is not the form's background";
}

}  // namespace
}  // namespace tavlok::kit_test
