#pragma once
// The emoticon list the library builds at start-up from its emoticon strip.
#include <QImage>

#include <vector>

namespace kvo::text {

// The strip cut into 30 x 30 images, key colour transparent (images 0-9 the emoticons, 10 the
// speaker of sound tags).
inline constexpr int kEmoticonSide = 30;
std::vector<QImage> cutEmoticons(const QImage& strip);

} // namespace kvo::text
