#pragma once
// Which font family a chat style's face name is shown in: the family the system's font matching
// picks for that name, so that a line shows in the face its sender saw or in the system's
// substitute for it ("Serif", "Arial" or "Gulim" in DejaVu Serif, DejaVu Sans or whatever this
// machine's matching puts in their place), as the sender's own Font dialog would show it. Each
// name is matched once and the answer kept, in a bounded table: a peer who names a new face in
// every line would otherwise have the font system search its fallbacks for every line, on the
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

    // match: the family the font system shows a face name in (the font database's matching,
    // as QFontInfo reports it, by default).
    explicit FontFaces(std::function<QString(const QString&)> match = {});

    // The family to show the face in, or an empty string (no face named) for the default font.
    QString family(const std::string& ansiFace);
    std::size_t remembered() const { return known_.size(); }

private:
    std::function<QString(const QString&)> match_;
    std::unordered_map<std::string, QString> known_;
};

// The table the chat boxes share.
FontFaces& chatFontFaces();

} // namespace kvo::text
