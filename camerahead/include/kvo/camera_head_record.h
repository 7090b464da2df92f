#pragma once
// The record of one camera head, shared by the main program (which owns an array of ten: entry
// 0 the own head, entry slot + 1 the head of the peer in that slot) and the camera head library
// (which runs its commands and writes back what the head reports). The same 232 bytes travel to
// a peer inside the camera head messages, so the layout is fixed: 32-bit little-endian fields.
//
// Axes: pan is horizontal (centre +/- 16 steps), tilt vertical (centre +/- 19 steps). The head
// itself names them the other way round in its frames: its first parameter carries tilt.
#include <stddef.h>
#include <stdint.h>

#define KVO_HEAD_PRESETS 5
#define KVO_HEAD_PATH_POINTS 10
#define KVO_HEAD_PRESET_NAME 12

typedef struct HeadPreset {
    int32_t pan; // 0: empty, and the list ends here
    int32_t tilt;
    char name[KVO_HEAD_PRESET_NAME]; // at most 10 characters and a zero byte
} HeadPreset;

typedef struct HeadPathPoint {
    int32_t pan; // 0 ends the path
    int32_t tilt;
} HeadPathPoint;

typedef struct CameraHeadRecord {
    int32_t notifyWnd; // window handle (as the main program's 32-bit field); receives position notices
    int32_t command;   // 0..14, see the command table of the camera head library
    int32_t step;      // units of a single step (commands 0..3)
    int32_t sweepKind; // command 13: 0 pan sweep, 1 tilt sweep, 2 the path back and forth
    int32_t wirelessChannel; // the head's mode: -1 no wireless channel, 0..2 a channel, 3 automatic
    int32_t moveTickMs; // time per unit of a move
    int32_t presetIndex;
    HeadPreset presets[KVO_HEAD_PRESETS];
    HeadPathPoint path[KVO_HEAD_PATH_POINTS];
    int32_t targetTilt;
    int32_t targetPan;
    int32_t currentTilt;
    int32_t currentPan;
    int32_t tiltCentre;
    int32_t panCentre;
} CameraHeadRecord;

#define KVO_HEAD_RECORDS 10

#ifdef __cplusplus
static_assert(sizeof(HeadPreset) == 20);
static_assert(sizeof(HeadPathPoint) == 8);
static_assert(sizeof(CameraHeadRecord) == 232, "CameraHeadRecord is 232 bytes");
static_assert(offsetof(CameraHeadRecord, wirelessChannel) == 16);
static_assert(offsetof(CameraHeadRecord, moveTickMs) == 20);
static_assert(offsetof(CameraHeadRecord, presets) == 28);
static_assert(offsetof(CameraHeadRecord, path) == 128);
static_assert(offsetof(CameraHeadRecord, targetTilt) == 208);
static_assert(offsetof(CameraHeadRecord, targetPan) == 212);
static_assert(offsetof(CameraHeadRecord, currentTilt) == 216);
static_assert(offsetof(CameraHeadRecord, currentPan) == 220);
static_assert(offsetof(CameraHeadRecord, tiltCentre) == 224);
static_assert(offsetof(CameraHeadRecord, panCentre) == 228);
#endif
