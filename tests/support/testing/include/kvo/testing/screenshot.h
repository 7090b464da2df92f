#pragma once
// Where tests leave pictures of windows for people to look at: <build>/screenshots/.
#include "kvo/testing/build_dir.h"

#include <QDir>
#include <QString>

namespace kvo::test {

inline QString screenshotPath(const QString& name)
{
    const QString dir = QDir::cleanPath(QString::fromStdString(kvo::test::testBuildDir()) + QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

} // namespace kvo::test
