#pragma once
// Which font family a chat style's face name is shown in. A face this machine has is used as
// named; a face it lacks falls back to the box's default font. Each name is looked up once and
// the answer kept, in a bounded table: a peer who names a new face in every line would
// otherwise have the font system search its fallbacks for every script of every line, on the
// user-interface thread. Owner: the user-interface thread.
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

namespace kvo::text {

class FontFaces {
public:
    // How many face names are remembered; past that the table starts afresh.
    static constexpr std::size_t kMaxRemembered = 256;

    // installed: whether the font system has that family (the font database by default).
    explicit FontFaces(std::function<bool(const QString&)> installed = {});

    // The family to show the face in, or an empty string for the default font.
    QString family(const std::string& ansiFace);
    std::size_t remembered() const { return known_.size(); }

private:
    std::function<bool(const QString&)> installed_;
    std::unordered_map<std::string, QString> known_;
};

// The table the chat boxes share.
FontFaces& chatFontFaces();

} // namespace kvo::text
