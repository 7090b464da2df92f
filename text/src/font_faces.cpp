#include "font_faces.h"

#include "kvo/text_codec.h"

#include <QFont>
#include <QFontInfo>

namespace kvo::text {

FontFaces::FontFaces(std::function<QString(const QString&)> match) : match_(std::move(match))
{
    if (!match_)
        match_ = [](const QString& face) { return QFontInfo(QFont(face)).family(); };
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
