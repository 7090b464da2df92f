#pragma once
// Resource numbers of the community library's pictures, embedded under ":/kvo/comm/".
// The skin kit finds them by number once the library has named its module "comm".
namespace comm_pictures {

constexpr int kPanelFrame = 16095;          // list panels, frame mode, 92 x 197
constexpr int kTopRoomTitle = 16038;
constexpr int kRoomTitle = 16044;
constexpr int kUserTitle = 16042;
constexpr int kFriendTitle = 16066;

// Caption buttons: four frames (normal, hover, pressed, disabled), 21 pixels high.
constexpr int kMenuButton = 16051;          // 4 x 30
constexpr int kHideButton = 16035;          // 4 x 30
constexpr int kLogoutButton = 16039;        // 4 x 24, the top room panel's Exit
constexpr int kRoomHideButton = 16101;      // 4 x 25
constexpr int kTopRoomButton = 16100;       // 4 x 30, Go to Top Room
constexpr int kInviteButton = 16061;        // 4 x 30
constexpr int kAddFriendButton = 16059;     // 4 x 25
constexpr int kDeleteFriendButton = 16058;  // 4 x 25
constexpr int kRefreshButton = 16093;       // 4 x 25
constexpr int kCloseButton = 16060;         // 4 x 30, the friend panel's Exit
constexpr int kHandCursor = 16024;

constexpr int kUserStatusIcons = 16028;     // 12 icons of 13 x 12
constexpr int kRoomIcons = 16033;           // 2 icons of 12 x 12: key, lock

constexpr int kDialogBackground = 16015;    // 100 x 100, stretched
constexpr int kLoginCaption = 16019;        // 44 x 19
constexpr int kMemberCaption = 16018;       // 257 x 19: registration, user and own information
constexpr int kCreateRoomCaption = 16027;   // 104 x 15
constexpr int kRoomSettingsCaption = 16052; // 218 x 19
constexpr int kRoomInfoCaption = 16026;     // 150 x 16
constexpr int kAnnouncementCaption = 16016; // 160 x 19
constexpr int kWelcomePicture = 16103;      // 186 x 157, beside the registration form

} // namespace comm_pictures
