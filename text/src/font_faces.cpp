#include "font_faces.h"

#include "kvo/text_codec.h"

#include <QFontDatabase>

namespace kvo::text {

FontFaces::FontFaces(std::function<bool(const QString&)> installed) : installed_(std::move(installed))
{
    if (!installed_)
        installed_ = [](const QString& family) { return QFontDatabase::hasFamily(family); };
}

QString FontFaces::family(const std::string& ansiFace)
{
    if (ansiFace.empty())
        return {};
    if (const auto it = known_.find(ansiFace); it != known_.end())
        return it->second;
    if (known_.size() >= kMaxRemembered)
        known_.clear();
    const QString face = QString::fromStdString(fromAnsi(ansiFace));
    const QString shown = installed_(face) ? face : QString();
    known_.emplace(ansiFace, shown);
    return shown;
}

FontFaces& chatFontFaces()
{
    static FontFaces faces;
    return faces;
}

} // namespace kvo::text
