/*
 * The library's exported C entry points, each forwarding to the module state or to the manager
 * window. The dialog calls return 0, or do nothing, when acsryManager gives no manager. The
 * first-message pair sends one entry's message and hands queued entries back one at a time.
 */
#include "kvoAcsry.h"

#include "acsry_mngr_wnd.h"
#include "acsry_module.h"
#include "kvo/text_codec.h"

#include <cstring>

using namespace kvo::acsry;

namespace {

std::string idText(const char* userId)
{
    // A null id becomes empty; otherwise at most 63 bytes are read, so an id with no terminator in
    // its 64-byte field is not overrun.
    return userId ? std::string(userId, strnlen(userId, 63)) : std::string();
}

} // namespace

KVO_API int BvAcsry_Startup(KvoHWnd parent) { return acsryStartup(parent); }

KVO_API int BvAcsry_Cleanup(void) { return acsryCleanup(); }

KVO_API void BvAcsry_SetUIParenthWnd(KvoHWnd uiParent) { acsryModule().uiParent = uiParent; }

KVO_API void BvAcsry_SetRejectMessage(int reject) { acsryModule().rejectMode = reject != 0; }

KVO_API int BvAcsry_ShowMessageSendDlg(const char* userId)
{
    CAcsryMngrWnd* manager = acsryManager();
    if (!manager)
        return 0;
    const std::string id = kvo::fromAnsi(idText(userId));
    // A null userId passes a null id pointer rather than a pointer to an empty string.
    return manager->OpenMessageWindow(userId ? &id : nullptr) ? 1 : 0;
}

KVO_API void BvAcsry_ShowMailSendDlg(const char* userId)
{
    if (CAcsryMngrWnd* manager = acsryManager())
        manager->RunMailCompose(kvo::fromAnsi(idText(userId)), {});
}

KVO_API int BvAcsry_ShowMailManager(void)
{
    CAcsryMngrWnd* manager = acsryManager();
    return manager ? manager->OpenMailBox() : 0;
}

KVO_API int BvAcsry_ShowFileSendDlg(int slot)
{
    CAcsryMngrWnd* manager = acsryManager();
    return manager ? manager->OpenFileSendDialog(slot, 0) : 0;
}

KVO_API int BvAcsry_ShowFileSendPresentDlg(int slot)
{
    CAcsryMngrWnd* manager = acsryManager();
    return manager ? manager->OpenFileSendDialog(slot, 1) : 0;
}

KVO_API void BvAcsry_EnableAllWindow(int enable)
{
    if (CAcsryMngrWnd* manager = acsryManager())
        manager->EnableMailBoxWindow(enable != 0);
}

KVO_API int BvAcsry_PutFirstMsg(const char* entry)
{
    AcsryModule& m = acsryModule();
    if (!entry || !m.requests)
        return 0;
    // An entry starts with the user id, and its text begins FIRST_MESSAGE_ID_SIZE bytes in and is
    // read for up to 2046 bytes.
    MessageRecord record = makeMessageRecord(idText(entry), KIND_FIRST,
                                             std::string_view(entry + FIRST_MESSAGE_ID_SIZE,
                                                              strnlen(entry + FIRST_MESSAGE_ID_SIZE, 2046)),
                                             true);
    record.textLength += 1;
    return m.requests->SendMessageRequest(record);
}

KVO_API int BvAcsry_GetFirstMsg(void* destination)
{
    AcsryModule& m = acsryModule();
    if (m.firstMessages.empty() || !destination)
        return 0;
    // A full FIRST_MESSAGE_ENTRY_SIZE bytes are copied, so destination must hold that many.
    std::memcpy(destination, m.firstMessages.front().data(), FIRST_MESSAGE_ENTRY_SIZE);
    m.firstMessages.pop_front();
    // Returns 1 while more entries wait, and 0 when the one copied was the last or none was
    // queued.
    return m.firstMessages.empty() ? 0 : 1;
}
