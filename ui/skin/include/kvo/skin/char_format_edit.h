#pragma once
// The rich-text edit whose operations change the character format of the selection, or of
// the insertion point when nothing is selected. Sizes are in twips (1/20 point) and colours
// COLORREF values (0x00BBGGRR), as the chat and board records carry them.
#include <QString>
#include <QTextEdit>

#include <cstdint>

namespace kvo::skin {

constexpr uint32_t CFM_BOLD = 0x00000001;
constexpr uint32_t CFM_ITALIC = 0x00000002;
constexpr uint32_t CFM_UNDERLINE = 0x00000004;
constexpr uint32_t CFM_STRIKEOUT = 0x00000008;
constexpr uint32_t CFM_FACE = 0x20000000;
constexpr uint32_t CFM_COLOR = 0x40000000;
constexpr uint32_t CFM_SIZE = 0x80000000;

constexpr uint32_t CFE_BOLD = 0x00000001;
constexpr uint32_t CFE_ITALIC = 0x00000002;
constexpr uint32_t CFE_UNDERLINE = 0x00000004;
constexpr uint32_t CFE_STRIKEOUT = 0x00000008;
constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;

// Face names hold at most this many characters.
constexpr int kMaxFaceNameLength = 31;

struct CharFormat {
    // The members that hold one value over the whole selection.
    uint32_t mask = 0;
    uint32_t effects = 0;
    int32_t height = 0; // twips
    uint32_t textColor = 0; // COLORREF
    QString faceName;
};

inline uint32_t toColorRef(QRgb rgb) { return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16); }
inline QRgb fromColorRef(uint32_t colorRef)
{
    return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

} // namespace kvo::skin

class CCharFormatEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CCharFormatEdit(QWidget* parent = nullptr);
    ~CCharFormatEdit() override;

    // Asked for size, colour, face, bold, italic and underline.
    kvo::skin::CharFormat GetCharFormat() const;
    void SetCharColor(uint32_t colorRef);
    // The name replaces the whole face name, cut to 31 characters.
    void SetCharFace(const QString& faceName);
    // A height of 0 twips or less is ignored.
    void SetCharSize(int twips);
    // Adds the effect bits (on) or removes those of them that are set, then writes the
    // effects back for the members named by mask.
    void SetCharEffect(uint32_t mask, uint32_t effects, bool on);
};
