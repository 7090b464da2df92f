/*
 * Keys the strip's colour out, then cuts it left to right into kEmoticonSide squares; a null or
 * too-short strip gives none, a narrower tail is dropped.
 */
#include "text_library.h"

#include "kvo/skin/skin_resources.h"

namespace kvo::text {

std::vector<QImage> cutEmoticons(const QImage& strip)
{
    std::vector<QImage> images;
    if (strip.isNull() || strip.height() < kEmoticonSide)
        return images;
    const QImage keyed = kvo::skin::keyedImage(strip);
    for (int x = 0; x + kEmoticonSide <= keyed.width(); x += kEmoticonSide)
        images.push_back(keyed.copy(x, 0, kEmoticonSide, kEmoticonSide));
    return images;
}

} // namespace kvo::text
