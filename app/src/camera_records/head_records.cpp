/*
 * Resets a camera head record to its idle values, pulls its fields back into range, and saves or
 * loads the path file. The path file holds the record's preset block followed by its path points
 * as raw bytes. Loading copies the bytes in place and then runs clampHeadRecord, so the fields it
 * covers are back within their ranges before the record is used.
 */
#include "camera_records/head_records.h"

#include "kvo/camera_head_range.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

namespace kvo::app {

// The file keeps the record's bytes as they stand, which are little-endian by definition.
static_assert(std::endian::native == std::endian::little);

// -1 marks command, step, sweep, channel and preset index as unset. The move tick gets its default
// instead.
void resetHeadRecord(CameraHeadRecord& record)
{
    record.notifyWnd = 0;
    record.command = -1;
    record.step = -1;
    record.sweepKind = -1;
    record.wirelessChannel = -1;
    record.moveTickMs = kDefaultMoveTickMs;
    record.presetIndex = -1;
    for (HeadPreset& preset : record.presets) {
        preset.pan = 0;
        std::memset(preset.name, 0, sizeof preset.name - 1);
    }
    for (HeadPathPoint& point : record.path)
        point.pan = 0;
    record.targetTilt = record.targetPan = 0;
    record.currentTilt = record.currentPan = 0;
    record.tiltCentre = record.panCentre = 0;
}

void clampHeadRecord(CameraHeadRecord& record)
{
    // -1 stays as "none" and any other value is clamped. wirelessChannel is clamped with -1 as its
    // lowest value.
    auto clampOrNone = [](int32_t& value, int32_t low, int32_t high) {
        if (value != -1)
            value = std::clamp(value, low, high);
    };
    clampOrNone(record.command, 0, 14);
    clampOrNone(record.step, 1, 5);
    clampOrNone(record.sweepKind, 0, 2);
    record.wirelessChannel = std::clamp(record.wirelessChannel, -1, 3);
    clampOrNone(record.moveTickMs, kDefaultMoveTickMs, kMaxMoveTickMs);
    if (record.presetIndex < -1 || record.presetIndex >= KVO_HEAD_PRESETS)
        record.presetIndex = -1;
    // A zero in the last byte ends every name within its field, even when a file filled the field
    // completely.
    for (HeadPreset& preset : record.presets)
        preset.name[sizeof preset.name - 1] = '\0';
    clampHeadPositions(record, HeadRange::of(record));
}

bool savePathFile(const CameraHeadRecord& record, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // The preset block comes first, then the path block. Together they make kPathFileSize bytes.
    out.write(reinterpret_cast<const char*>(record.presets), kPathFilePresetBytes);
    out.write(reinterpret_cast<const char*>(record.path), kPathFileSize - kPathFilePresetBytes);
    out.close();
    // close flushes, so the stream state checked after it also reflects a failed write.
    return static_cast<bool>(out);
}

bool loadPathFile(const std::string& path, CameraHeadRecord& record)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The presets take up to their 100 bytes and the path what follows, in place: a shorter
    // file fills what it holds and the rest of the record stays as it was.
    char bytes[kPathFileSize];
    in.read(bytes, static_cast<std::streamsize>(sizeof bytes));
    const auto got = static_cast<std::size_t>(in.gcount());
    // Example: a 120-byte file fills all 100 preset bytes, then puts 20 bytes at the start of the
    // path.
    const std::size_t presetBytes = std::min(got, kPathFilePresetBytes);
    std::memcpy(record.presets, bytes, presetBytes);
    std::memcpy(record.path, bytes + presetBytes, got - presetBytes);
    clampHeadRecord(record);
    return true;
}

} // namespace kvo::app
