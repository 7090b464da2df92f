#pragma once
// Where tests leave pictures of windows for people to look at: <build>/screenshots/. The build
// folder comes from the test's environment, else it is the one above the test programs' bin/.
#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace kvo::test {

inline QString screenshotPath(const QString& name)
{
    const QByteArray build = qgetenv("KVO_TEST_BUILD_DIR");
    const QString root = build.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                         : QString::fromLocal8Bit(build);
    const QString dir = QDir::cleanPath(root + QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

} // namespace kvo::test
