/*
 * Holds the window registrations for each display source behind one mutex, together with the alias
 * table and the last decoded size of sources 0..9. Every setter bumps version_, which callers read
 * through targetsFor or version() to tell whether a picture already drawn still sits in the right
 * windows. targetsFor turns the registrations into the list of windows that a source's picture
 * goes to.
 */
#include "display_targets.h"

#include <cstring>

namespace kvo::video {

namespace {
bool sourceIndex(int index)
{
    // Sources 0..9 are the ones with extend, remote-control, alias and size entries, matching the
    // ten-element extend, remote-control and size arrays.
    return index >= 0 && index <= kSourceLocal;
}
} // namespace

DisplayTargets::DisplayTargets() = default;

void DisplayTargets::setLocalPreview(KvoHWnd window, const FrameRect& rect)
{
    std::lock_guard lock(mutex_);
    ++version_;
    preview_ = {window, rect};
}

void DisplayTargets::setSnapshotWindow(KvoHWnd window)
{
    std::lock_guard lock(mutex_);
    ++version_;
    snapshot_ = window;
}

KvoHWnd DisplayTargets::snapshotWindow() const
{
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void DisplayTargets::setExtendWindow(int index, KvoHWnd window)
{
    if (!sourceIndex(index))
        return;
    std::lock_guard lock(mutex_);
    ++version_;
    extend_[index] = window;
}

void DisplayTargets::setRemoteControlWindow(int index, KvoHWnd window)
{
    if (!sourceIndex(index))
        return;
    std::lock_guard lock(mutex_);
    ++version_;
    remoteControl_[index] = window;
}

void DisplayTargets::setSlotDisplay(int slot, KvoHWnd window, const FrameRect& rect)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
        return;
    std::lock_guard lock(mutex_);
    ++version_;
    slots_[slot] = {window, rect};
}

void DisplayTargets::setEffectWindow(int index, KvoHWnd window)
{
    if (index < 0 || index >= kEffectWindows)
        return;
    std::lock_guard lock(mutex_);
    ++version_;
    effect_[index] = window;
}

void DisplayTargets::setEffectBusy(int index, bool busy)
{
    if (index < 0 || index >= kEffectWindows)
        return;
    std::lock_guard lock(mutex_);
    ++version_;
    effectBusy_[index] = busy;
}

void DisplayTargets::setAliases(const PeerAliasTable& table)
{
    std::lock_guard lock(mutex_);
    // An identical table leaves version_ alone, so sending the same aliases again does not make
    // pictures already drawn count as stale.
    if (std::memcmp(&aliases_, &table, sizeof table) == 0)
        return;
    ++version_;
    aliases_ = table;
}

void DisplayTargets::clearAliases()
{
    std::lock_guard lock(mutex_);
    ++version_;
    aliases_ = PeerAliasTable{};
}

std::string DisplayTargets::alias(int source) const
{
    if (!sourceIndex(source))
        return {};
    std::lock_guard lock(mutex_);
    const char* text = aliases_.entry[source].alias;
    // strnlen bounds the read to the field, so an alias with no terminating zero is cut at the
    // field's size.
    return std::string(text, strnlen(text, sizeof aliases_.entry[source].alias));
}

bool DisplayTargets::size(int source, int& width, int& height) const
{
    // Zeroed first, so an out-of-range source reports 0 by 0 as well as returning false.
    width = height = 0;
    if (!sourceIndex(source))
        return false;
    std::lock_guard lock(mutex_);
    width = sizes_[source][0];
    height = sizes_[source][1];
    return true;
}

void DisplayTargets::resetSize(int source)
{
    if (!sourceIndex(source))
        return;
    std::lock_guard lock(mutex_);
    sizes_[source] = {0, 0};
}

std::vector<DrawTarget> DisplayTargets::targetsFor(int source, int frameLength, int width, int height)
{
    // The targets are taken and the size is recorded under separate locks, in that order.
    std::vector<DrawTarget> out = targetsFor(source, frameLength);
    recordSize(source, width, height);
    return out;
}

std::vector<DrawTarget> DisplayTargets::targetsFor(int source, int frameLength, uint64_t* version) const
{
    std::vector<DrawTarget> out;
    std::lock_guard lock(mutex_);
    // The version is read under the same lock as the registrations, so it matches the list
    // returned.
    if (version)
        *version = version_;
    if (source == kSourceLocal) {
        out.push_back({preview_.window, preview_.rect, true});
        // Only the local picture goes to the snapshot window, and only when the frame is at most
        // kMaxSnapshotBytes long; neither the snapshot target nor the remote-control target gets
        // the alias.
        if (frameLength <= kMaxSnapshotBytes)
            out.push_back({snapshot_, {}, false});
        out.push_back({extend_[source], {}, true});
        // An effect processor marked busy gets no picture.
        for (int i = 0; i < kEffectWindows; ++i)
            if (!effectBusy_[i])
                out.push_back({effect_[i], {}, true});
        out.push_back({remoteControl_[source], {}, false});
    } else if (source >= 0 && source < MAX_REMOTE_CLIENTS) {
        out.push_back({slots_[source].window, slots_[source].rect, true});
        out.push_back({extend_[source], {}, true});
        out.push_back({remoteControl_[source], {}, false});
    }
    // Unregistered windows are 0 and are dropped here, so a source with nothing registered yields
    // an empty list, as does any source outside the local and slot ranges.
    std::erase_if(out, [](const DrawTarget& t) { return t.window == 0; });
    return out;
}

void DisplayTargets::recordSize(int source, int width, int height)
{
    if (!sourceIndex(source))
        return;
    std::lock_guard lock(mutex_);
    sizes_[source] = {width, height};
}

uint64_t DisplayTargets::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

void DisplayTargets::clear()
{
    std::lock_guard lock(mutex_);
    ++version_;
    preview_ = {};
    snapshot_ = 0;
    extend_.fill(0);
    remoteControl_.fill(0);
    slots_.fill({});
    effect_.fill(0);
    effectBusy_.fill(false);
    aliases_ = PeerAliasTable{};
    for (auto& s : sizes_)
        s = {0, 0};
}

} // namespace kvo::video
