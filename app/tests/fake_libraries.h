#pragma once
// Recording fakes of the nine feature libraries: every call lands in one log, in call order,
// and each start-up answers what the test chose.
#include "startup/library_sequence.h"

#include <array>
#include <string>
#include <vector>

namespace kvo::app::testing {

struct FakeLibraries {
    std::vector<std::string> log;
    std::array<int, kLibraryCount> startResult{1, 1, 1, 1, 1, 1, 1, 1, 1};
    int maxRemoteClients = 9;
    KvoHWnd lastParent = 0;
    CameraHeadRecord* controllerRecords = nullptr;
    double volumes[3] = {0.25, 0.5, -12.0};

    // The fakes reach the instance through a process-wide pointer: the table holds plain
    // function pointers as the real exports are.
    FakeLibraries();
    ~FakeLibraries();
    const LibraryTable& table() const;
};

} // namespace kvo::app::testing
