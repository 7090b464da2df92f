#pragma once
// The small icons of the community's lists, cut from its two icon strips with the key colour
// made transparent: the user status icons (13 x 12) and the room icons (12 x 12).
#include <QPixmap>

namespace kvo::comm {

// Indexes into the user status strip.
enum UserStatusIcon {
    kIconCamera = 0,
    kIconNoCamera = 1,
    kIconMicrophone = 2,
    kIconNoMicrophone = 3,
    kIconMan = 4,
    kIconWoman = 5,
    kIconCaptain = 6,
    kIconBlocked = 7,
    kIconRejectsMessages = 8,
    kIconAway = 9,
    kIconOnline = 10,
    kIconOffline = 11,
};
// Indexes into the room strip.
enum RoomIcon { kIconKey = 0, kIconLock = 1 };

inline constexpr int kUserStatusIconWidth = 13;
inline constexpr int kRoomIconWidth = 12;

// Null pixmaps when the strip is missing or the index lies outside it.
QPixmap userStatusIcon(int index);
QPixmap roomIcon(int index);

} // namespace kvo::comm
