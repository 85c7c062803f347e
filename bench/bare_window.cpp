// The reference for the launcher's start: the least a Qt program does to show a window of the launcher's size,
// frameless, holding one label of Chinese text. Says "shown" as the launcher's probe does.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(800, 470);
    QLabel label(QString::fromUtf8(u8"欢迎使用启动器，正在准备游戏版本列表"), &window);
    label.move(40, 200);
    window.show();
    QTimer::singleShot(0, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    return app.exec();
}
