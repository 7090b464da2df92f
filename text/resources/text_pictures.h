#pragma once
// Resource numbers of the text chat's pictures, embedded under ":/kvo/text/". The skin kit
// finds them by number once the library has named its module "text".
namespace text_pictures {

constexpr int kChatFrame = 3004;           // the chat window's background, frame mode, 153 x 264
constexpr int kEmoticonStrip = 3013;       // 11 images of 30 x 30: emoticons 0-9, the speaker
constexpr int kChatTitle = 3068;           // drawn at (10, 5) over the frame

// Buttons: four frames side by side (normal, hover, pressed, disabled).
constexpr int kEmoticonButton = 3006;      // 4 x 36 x 18
constexpr int kLeaveButton = 3007;         // 4 x 24 x 21, Go To Sub Room List
constexpr int kHideButton = 3008;          // 4 x 24 x 21
constexpr int kSaveButton = 3009;          // 4 x 24 x 21
constexpr int kSaveStopButton = 3010;      // 4 x 24 x 21, while capturing
constexpr int kFontButton = 3029;          // 4 x 36 x 18
constexpr int kTalkAlwaysButton = 3070;    // 4 x 40 x 50, Talk while Always Mode is on
constexpr int kAlwaysOffButton = 3071;     // 4 x 40 x 36
constexpr int kAlwaysOnButton = 3072;      // 4 x 40 x 36
constexpr int kTalkButton = 3073;          // 4 x 40 x 50

constexpr int kHandCursor = 13001;

} // namespace text_pictures
