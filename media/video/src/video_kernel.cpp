/*
 * Forwards each VideoKernel call unchanged to the matching peer kernel export, so tests can swap
 * the whole kernel through the interface. Only audioRecordIndex changes the shape of a call,
 * turning the export's out-parameter into a return value.
 */
#include "video_kernel.h"

#include "kvoCKernel.h"

namespace kvo::video {

int PeerKernelVideo::getRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return BvCKernel_GetRcvVideoData(slot, buffer, length, privateFlag);
}

void PeerKernelVideo::getRemoteClientAlias(PeerAliasTable* table)
{
    BvCKernel_GetRemoteClientAlias(table);
}

void PeerKernelVideo::getSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target)
{
    BvCKernel_GetSnapLocVideoToDisplay(buffer, length, target);
}

int PeerKernelVideo::audioRecordIndex()
{
    // Starts at 0, so the result is 0 if the export leaves the index unwritten.
    int index = 0;
    BvCKernel_GetAudioRecordIndex(&index);
    return index;
}

void PeerKernelVideo::setRmtVideoMngrhWnd(int slot, KvoHWnd window)
{
    BvCKernel_SetRmtVideoMngrhWnd(slot, window);
}

int PeerKernelVideo::putCapVideoData(const void* data, int length, const SelectiveSendInfo* sendInfo)
{
    return BvCKernel_PutCapVideoData(data, length, sendInfo);
}

int PeerKernelVideo::putSnapLocVideo(const void* data, unsigned length)
{
    return BvCKernel_PutSnapLocVideo(data, length);
}

void PeerKernelVideo::setLocVideoMngrhWnd(KvoHWnd window)
{
    BvCKernel_SetLocVideoMngrhWnd(window);
}

} // namespace kvo::video
