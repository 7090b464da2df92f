/*
 * Builds one static LibraryTable for the fakes. Its functions are captureless lambdas, so they
 * convert to the plain function pointers the table holds. They reach the live FakeLibraries
 * through the file-wide pointer current. Each call appends a tag to that instance's log and
 * answers from its fields, such as startResult, maxRemoteClients and volumes.
 */
#include "fake_libraries.h"

#include <utility>

namespace kvo::app::testing {
namespace {

// Set by the constructor and cleared by the destructor, so only one fake is reachable at a time.
// The table's functions need one alive when they are called.
FakeLibraries* current = nullptr;
constexpr const char* kNames[kLibraryCount] = {"Comm", "RmtCon", "Video", "Audio", "ClbrBoard",
                                               "Text", "Acsry", "Midi", "Wescort"};

// The library's index is a template argument, so each lambda names its library without capturing.
// For example, entry<2>() logs "startup:Video" and returns startResult[2].
template <int I>
LibraryEntry entry()
{
    return {kNames[I],
            [](KvoHWnd parent) {
                current->log.push_back(std::string("startup:") + kNames[I]);
                current->lastParent = parent;
                return current->startResult[I];
            },
            [](KvoHWnd) { current->log.push_back(std::string("uiparent:") + kNames[I]); },
            [] { current->log.push_back(std::string("cleanup:") + kNames[I]); }};
}

template <std::size_t... I>
std::array<LibraryEntry, kLibraryCount> entries(std::index_sequence<I...>)
{
    // The index sequence expands to entry<0>() through entry<8>(), in kNames order.
    return {entry<static_cast<int>(I)>()...};
}

const LibraryTable kTable{
    [] {
        current->log.push_back("version");
        return current->maxRemoteClients;
    },
    entries(std::make_index_sequence<kLibraryCount>()),
    [](CameraHeadRecord* records) {
        current->log.push_back("startController");
        current->controllerRecords = records;
        return 1;
    },
    [](double* waveOut, double* mic, double* thresholdDb) {
        current->log.push_back("getVolume");
        *waveOut = current->volumes[0];
        *mic = current->volumes[1];
        *thresholdDb = current->volumes[2];
    },
};

} // namespace

FakeLibraries::FakeLibraries() { current = this; }
FakeLibraries::~FakeLibraries() { current = nullptr; }
const LibraryTable& FakeLibraries::table() const { return kTable; }

} // namespace kvo::app::testing
