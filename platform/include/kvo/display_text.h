#pragma once
// Text from outside (a peer's chat line, a short message, a mail, a text object on a board or
// over a shared page) as every box shows it: what it costs a text engine to lay out stays in
// proportion to its length, whatever a sender puts in it. Letters, words, spacing and line
// breaks are kept as sent; only what no ordinary text holds is changed:
// - a surrogate without its partner becomes U+FFFD;
// - a base character keeps at most kMaxCombiningMarks combining marks, the rest are dropped
//   (stacks of thousands cost a shaper time in the square of their length);
// - direction embeddings, overrides and isolates nest at most kMaxDirectionDepth deep, a closer
//   without its opener is dropped and whatever is left open is closed at the end, so that a
//   sender's override never reaches the text shown after his;
// - an object character (U+FFFC) becomes U+FFFD: only the box itself embeds objects.
// Any thread.
#include "kvo/export.h"

#include <QString>

#include <string>
#include <string_view>

namespace kvo {

inline constexpr int kMaxCombiningMarks = 8;
inline constexpr int kMaxDirectionDepth = 16;

KVO_EXPORT std::u16string displayableText(std::u16string_view text);
KVO_EXPORT QString displayableText(const QString& text);

} // namespace kvo
