#include "font_faces.h"

#include "kvo/text_codec.h"

#include <QFont>
#include <QFontInfo>

namespace kvo::text {

FontFaces::FontFaces(std::function<QString(const QString&)> match) : match_(std::move(match))
{
    if (!match_)
        match_ = [](const QString& face) {
            // Named as one family, as the sender's Font dialog names it: QFont's constructor
            // would read "A,B" as a list of families.
            QFont font;
            font.setFamily(face);
            return QFontInfo(font).family();
        };
}

QString FontFaces::family(const std::string& ansiFace)
{
    if (ansiFace.empty())
        return {};
    if (const auto it = known_.find(ansiFace); it != known_.end())
        return it->second;
    if (known_.size() >= kMaxRemembered)
        known_.clear();
    const QString shown = match_(QString::fromStdString(fromAnsi(ansiFace)));
    known_.emplace(ansiFace, shown);
    return shown;
}

FontFaces& chatFontFaces()
{
    static FontFaces faces;
    return faces;
}

} // namespace kvo::text
