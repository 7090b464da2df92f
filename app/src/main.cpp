#include "hub/hub.h"
#include "startup/library_sequence.h"

#include "kvo/prompter.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("kavuno");
    app.setQuitOnLastWindowClosed(false);

    auto hub = std::make_unique<kvo::app::CHubWnd>(kvo::app::realLibraryTable(), kvo::prompter());
    hub->setOnDestroyed([] { QCoreApplication::quit(); });
    hub->create();
    const int rc = app.exec();
    hub.reset();
    return rc;
}
