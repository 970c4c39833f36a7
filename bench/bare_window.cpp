// The start-up benchmark's baseline: the least a Qt widgets program with one window does.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(540, 400);
    window.show();
    return QApplication::exec();
}
