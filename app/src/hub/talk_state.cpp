/*
 * Maps one hub notice, with the send type in force, to the changes it calls for. The result is a
 * TalkEffect whose unset fields mean no change. Nothing is applied here, so the caller must carry
 * out each field that is set.
 */
#include "hub/talk_state.h"

#include "hub/hub_messages.h"

namespace kvo::app {

TalkEffect talkEffect(uint32_t message, int audioSendType, uintptr_t wParam, intptr_t lParam)
{
    TalkEffect e;
    switch (message) {
    case WM_HUB_TALK_FLOOR_GRANTED:
        e.talkToFlags = 1;
        e.localTalking = 1;
        e.talkFloorHeld = 1;
        // Send types 1 and 2 start capture without voice activation. Video is sent for type 1 and
        // stopped for type 2, and other types leave capture and video alone.
        if (audioSendType == 1 || audioSendType == 2) {
            e.capture = {1, 0};
            e.videoSend = audioSendType == 1 ? 1 : 0;
        }
        break;
    case WM_HUB_TALK_FLOOR_LOST:
        e.talkFloorHeld = 0;
        // With type 0 a lost floor only clears the held flag.
        if (audioSendType != 0) {
            e.localTalkingFirst = true;
            e.localTalking = 0;
            e.talkToFlags = 0;
            e.capture = {0, 0};
            e.videoSend = 1;
        }
        break;
    // Any other type is recorded but changes nothing else.
    case WM_HUB_AUDIO_SEND_TYPE: {
        const int type = static_cast<int>(lParam);
        e.audioSendType = type;
        if (type == 0) {
            e.talkToFlags = 1;
            e.localTalking = 1;
            e.capture = {1, 1};
            e.videoSend = 1;
        } else if (type == 1 || type == 2) {
            e.talkToFlags = 0;
            e.localTalking = 0;
            e.capture = {0, 0};
            e.videoSend = 1;
        }
        break;
    }
    case WM_HUB_TALK_STATE:
        // wParam 1 with lParam 0 sets the flags and talking to 1 and capture to (1, 0).
        e.talkToFlags = static_cast<int>(wParam);
        e.localTalking = static_cast<int>(wParam);
        e.capture = {static_cast<int>(wParam), static_cast<int>(lParam)};
        break;
    default:
        break;
    }
    return e;
}

} // namespace kvo::app
