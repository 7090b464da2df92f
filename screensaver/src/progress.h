#pragma once
// Progress of long picture operations (reading, writing, palette building, pixel mapping).
// A caller installs a callback around the operation; the operation reports begin (0, 0),
// position updates (1, percentage: only when it grew by more than 4 since the last report)
// and end (2). The state is per thread: a loading thread reports to its own callback and never
// to another thread's.
#include <cstdint>

namespace vistrelle {

enum ProgressKind { kProgressRead = 1, kProgressWrite = 2, kProgressHistogram = 3, kProgressPalette = 4, kProgressMapping = 5 };
enum ProgressEvent { kProgressBegin = 0, kProgressPosition = 1, kProgressEnd = 2 };

using ProgressCallback = void (*)(int event, int value, const char* text, int kind, void* context);

// Installs (or with nullptr clears) the calling thread's callback.
void setProgressCallback(ProgressCallback callback, void* context);

void progressBegin(uint64_t total, const char* text, int kind);
void progressPosition(uint64_t position);
void progressEnd();

// The texts of the imaging library's own operations.
const char* progressText(int kind);

} // namespace vistrelle
