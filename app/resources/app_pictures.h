#pragma once
// Resource numbers of the main program's pictures and cursors (module "app"), and the names of
// its skin files in system/skin/.
namespace app_pictures {

constexpr int kProgramIcon = 128;
constexpr int kHandCursor = 142;

// Login window buttons.
constexpr int kServerButton = 188;
constexpr int kLoginButton = 189;
constexpr int kExitButton = 190;
constexpr int kRegisterButton = 191;
constexpr int kViewTypeButton = 225;

constexpr int kViewTypePicture = 184;
constexpr int kWaitAnimation = 192;  // twelve 50 x 50 frames
constexpr int kWaitBackground = 193; // 100 x 100, tiled
constexpr int kMicThumb = 195;       // 20 x 8
constexpr int kSpeakerThumb = 196;   // 20 x 8
constexpr int kAnnounceButton = 210;
constexpr int kTrayFrames = 220;      // seven 16 x 16 frames
constexpr int kPopupPicture = 221;    // 169 x 69
constexpr int kPopupCloseButton = 222;

constexpr const char* kLoginSkin = "kavuno_login.gif";
constexpr const char* kAnnounceSkin = "kavuno_ann.gif";
// "kavuno_pv1.gif" to "kavuno_pv5.gif": the view layout previews.
constexpr const char* kPreviewSkinFormat = "kavuno_pv%1.gif";

} // namespace app_pictures
