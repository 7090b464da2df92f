#pragma once
// The talk-state table: what the talk floor and send-type notices do to the hub's state, the
// main panel's talk buttons, the voice capture flags and the video send flag.
#include <cstdint>
#include <optional>
#include <utility>

namespace kvo::app {

struct TalkEffect {
    std::optional<int> audioSendType;
    std::optional<int> talkFloorHeld;
    std::optional<int> talkToFlags;  // the panel's SetTalkToFlags
    std::optional<int> localTalking; // the panel's SetLocalTalking
    bool localTalkingFirst = false;   // the panel learns the local state before the talk-to flags
    std::optional<std::pair<int, int>> capture; // BvAudio_SetAudioCapFlag (send, voice activation)
    std::optional<int> videoSend;
};

// The effect of one of WM_HUB_TALK_FLOOR_GRANTED, WM_HUB_TALK_FLOOR_LOST, WM_HUB_AUDIO_SEND_TYPE
// and WM_HUB_TALK_STATE, given the send type in force; nothing for another message.
TalkEffect talkEffect(uint32_t message, int audioSendType, uintptr_t wParam, intptr_t lParam);

} // namespace kvo::app
