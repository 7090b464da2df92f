#pragma once
// The library's start-up and clean-up behind its exports: one module-wide state, codec and
// manager window. Owner: the user-interface thread.
#include "voice_module.h"

namespace kvo::voice {

class CAudioMngrWnd;
class VoiceCodec;

// The module-wide state. Its kernel calls and wave system may be set before the start-up (tests
// and drivers); the start-up makes the wave system when none is set.
VoiceModule& voiceModule();
VoiceCodec& voiceCodec();
CAudioMngrWnd* voiceManager();

} // namespace kvo::voice
