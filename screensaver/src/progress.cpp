/*
 * Keeps one progress state per thread and forwards begin, position and end events to that thread's
 * callback. Positions are throttled to steps of at least five percent. progressBegin must come
 * before progressPosition, which measures each position against the total given there.
 */
#include "progress.h"

namespace vistrelle {
namespace {
struct ProgressState {
    ProgressCallback callback = nullptr;
    void* context = nullptr;
    uint64_t total = 1;
    int lastPercent = 0;
    int kind = 0;
    const char* text = "";
};
thread_local ProgressState state;
} // namespace

void setProgressCallback(ProgressCallback callback, void* context)
{
    state = ProgressState{};
    state.callback = callback;
    state.context = context;
}

void progressBegin(uint64_t total, const char* text, int kind)
{
    // A zero total becomes 1, so the percentage division never divides by zero.
    state.total = total ? total : 1;
    state.lastPercent = 0;
    state.kind = kind;
    state.text = text ? text : "";
    if (state.callback)
        state.callback(kProgressBegin, 0, state.text, kind, state.context);
}

void progressPosition(uint64_t position)
{
    if (!state.callback)
        return;
    int percent = int(position * 100 / state.total);
    // Example with total 200: position 10 gives 5, which exceeds 0 by more than 4 and is reported.
    // Position 18 then gives 9, only 4 above 5, so it is not reported.
    if (percent - state.lastPercent > 4) {
        state.lastPercent = percent;
        state.callback(kProgressPosition, percent, state.text, state.kind, state.context);
    }
}

void progressEnd()
{
    if (state.callback)
        state.callback(kProgressEnd, 0, state.text, state.kind, state.context);
}

const char* progressText(int kind)
{
    switch (kind) {
    case kProgressHistogram:
        return "Costruzione Istogramma";
    case kProgressPalette:
        return "Generazione Palette";
    case kProgressMapping:
        return "Generazione Immagine";
    default:
        return "";
    }
}

} // namespace vistrelle
