#pragma once
// The main program's ten camera head records (entry 0 the own head, entry slot + 1 the head of
// the peer in that slot) and the path files that keep a head's presets and path. The array is
// handed to the camera head library at start and lives for the whole run.
// Owner thread: the user-interface thread.
#include "kvo/camera_head_record.h"

#include <array>
#include <cstddef>
#include <string>

namespace kvo::app {

using HeadRecords = std::array<CameraHeadRecord, KVO_HEAD_RECORDS>;

// A path file: the five presets, then the ten path points, as they stand in the record.
constexpr std::size_t kPathFileSize = 180;
constexpr std::size_t kPathFilePresetBytes = 100;
static_assert(sizeof(HeadPreset) * KVO_HEAD_PRESETS == kPathFilePresetBytes);
static_assert(sizeof(HeadPathPoint) * KVO_HEAD_PATH_POINTS == kPathFileSize - kPathFilePresetBytes);

constexpr int kDefaultMoveTickMs = 300;
constexpr int kMaxMoveTickMs = 10000;

// The starting values: no command, no target, empty presets and path. Bytes that a reader
// treats as empty keep their values.
void resetHeadRecord(CameraHeadRecord& record);

// Keeps every field that indexes or times something within its range, every preset name
// ended inside its field, and the target, presets and path points where the head can reach.
void clampHeadRecord(CameraHeadRecord& record);

// The presets and path of record, 180 bytes.
bool savePathFile(const CameraHeadRecord& record, const std::string& path);
// Reads up to 100 bytes into the presets and up to 80 more into the path, in place, then clamps
// the record; false (the record untouched) when the file cannot be opened.
bool loadPathFile(const std::string& path, CameraHeadRecord& record);

} // namespace kvo::app
