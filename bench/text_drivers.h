#pragma once
// The chat benchmarks' clients: a text driver on a loopback address, its chat window shown.
#include "kvo/testing/child_process.h"
#include "kvo/testing/temp_dir.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvo::bench {

inline std::unique_ptr<kvo::test::ChildProcess> startShownTextDriver(const std::string& address, const std::string& user,
                                                                   const kvo::test::TempDir& home)
{
    using kvo::test::isEvent;
    auto client = std::make_unique<kvo::test::ChildProcess>(
        "text_driver", std::vector<std::string>{"--bind", address, "--user", user, "--home", home.file(user)},
        std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    client->waitFor(isEvent("ready"));
    client->send("show");
    client->waitFor(isEvent("shown"));
    return client;
}

} // namespace kvo::bench
