#pragma once
// A line interface for scenario tests that run the real program offscreen, switched on by
// $VISTRELLE_TEST_DRIVER (a folder for the grabs). Each picture shown is grabbed from its
// window into that folder and reported on stdout as a JSON line; lines on stdin give the
// main window input: "move X Y", "key NAME" (space, enter, left, backspace or a letter),
// "click left|right|middle". Owner: the GUI thread.
#include "saver_app.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace vistrelle {

class TestDriver : public QObject {
public:
    TestDriver(SaverApp& app, QString grabFolder);
    ~TestDriver() override;

private:
    void readCommand();
    void command(const QString& line);
    SaverApp& app_;
    QString folder_;
    std::unique_ptr<QSocketNotifier> input_;
    QByteArray pending_;
    int shots_ = 0;
};

} // namespace vistrelle
