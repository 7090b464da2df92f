#include <QApplication>

// The slide-show screen saver; its modes (S, C, P, A) come with its own work.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
