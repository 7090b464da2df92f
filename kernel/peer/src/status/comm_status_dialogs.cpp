/*
 * Tracks per slot whether a status dialog is shown and forwards opening and closing to the views
 * made by the registered factory; the flag drops when Open fails or the views report a close by
 * the user.
 */
#include "status/comm_status_dialogs.h"

#include "kvo/debug.h"
#include "kvo/peer_records.h"

namespace kvo::peer {

namespace {

StatusDialogViewsFactory gViewsFactory = nullptr;

} // namespace

void SetStatusDialogViewsFactory(StatusDialogViewsFactory factory)
{
    gViewsFactory = factory;
}

// Without a registered factory views_ stays null and Show only logs.
CommStatusDialogs::CommStatusDialogs(CommStatusSource& source)
    : views_(gViewsFactory ? gViewsFactory(source) : nullptr)
{
}

CommStatusDialogs::~CommStatusDialogs()
{
    HideAll();
}

void CommStatusDialogs::Show(int slot, const std::string& alias)
{
    if (!kvoIsSlot(slot) || shown_[std::size_t(slot)])
        return;
    shown_[std::size_t(slot)] = true;
    if (!views_ || !views_->Open(slot, alias, [this, slot] { shown_[std::size_t(slot)] = false; })) {
        shown_[std::size_t(slot)] = false;
        debugOutput("kvoCKernel: no status dialog in a process without windows\n");
    }
}

void CommStatusDialogs::Hide(int slot)
{
    if (!kvoIsSlot(slot) || !shown_[std::size_t(slot)])
        return;
    // Cleared here because Close does not run the closed callback.
    shown_[std::size_t(slot)] = false;
    if (views_)
        views_->Close(slot);
}

bool CommStatusDialogs::IsShown(int slot) const
{
    return kvoIsSlot(slot) && shown_[std::size_t(slot)].load();
}

void CommStatusDialogs::HideAll()
{
    for (int slot = 0; slot < int(shown_.size()); ++slot)
        Hide(slot);
}

} // namespace kvo::peer
