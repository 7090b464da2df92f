#pragma once
// What a scenario reads of a program it runs: a file the program wrote, and the boxes it shows.
#include "kvo/testing/program_client.h"

#include <QJsonArray>
#include <QJsonObject>

#include <fstream>
#include <sstream>
#include <string>

namespace kvo::e2e {

// The whole file; empty when it cannot be read.
inline std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many open boxes say text.
inline int boxesSaying(kvo::test::ProgramClient& program, const std::string& text)
{
    int count = 0;
    for (const QJsonValue& box : program.call("messageboxes").value("boxes").toArray())
        count += box.toObject().value("text").toString().toStdString() == text ? 1 : 0;
    return count;
}

} // namespace kvo::e2e
