#pragma once
// Bringing the nine feature libraries up and down around the hub window. The libraries are
// reached through a table so that tests can put recording fakes in place of the real exports.
// Owner thread: the user-interface thread (both routines run there, once each per process).
#include "kvo/camera_head_record.h"
#include "kvo/prompter.h"
#include "kvo/window_handle.h"

#include <array>

namespace kvo::app {

struct LibraryEntry {
    const char* name;
    int (*startup)(KvoHWnd parent);
    void (*setUIParent)(KvoHWnd uiParent);
    void (*cleanup)();
};

constexpr int kLibraryCount = 9;
constexpr int kExpectedMaxRemoteClients = 9;

struct LibraryTable {
    int (*getMaxRemoteClientCount)();
    // In start-up order.
    std::array<LibraryEntry, kLibraryCount> libraries;
    // What the settings start-up and the saving at exit need of the camera head and voice
    // libraries.
    int (*startController)(CameraHeadRecord* records);
    void (*getVolume)(double* waveOut, double* mic, double* thresholdDb);
};

// Indexes into LibraryTable::libraries, in start-up order.
enum LibraryIndex { kComm, kRmtCon, kVideo, kAudio, kClbrBoard, kText, kAcsry, kMidi, kWescort };

// The order in which the libraries learn their user-interface parent (video and voice swap
// places against the start-up order) and the order of clean-up.
constexpr std::array<int, kLibraryCount> kUIParentOrder = {kComm, kRmtCon, kAudio, kVideo, kClbrBoard,
                                                           kText, kAcsry, kMidi, kWescort};
constexpr std::array<int, kLibraryCount> kCleanupOrder = {kRmtCon, kAudio, kVideo, kClbrBoard, kText,
                                                          kAcsry, kComm, kMidi, kWescort};

extern const char* const kVersionMismatchText;

// 1 when all nine started and got the hub as user-interface parent; 0 after the version gate
// refused (nothing started) or at the first start-up that failed (those before stay started).
int startupModules(const LibraryTable& table, Prompter& prompter, KvoHWnd hub);
// Every clean-up, whatever the start-up reached.
void cleanupModules(const LibraryTable& table);

// The table of the real exported functions.
const LibraryTable& realLibraryTable();

} // namespace kvo::app
