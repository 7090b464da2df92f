#pragma once
// The box in which a board text is typed, laid over the board at the text's place, the
// reduced font dialog, and the font record that board texts carry. Shared by the board canvas
// and the web escort's drawing overlay. Owner: the user-interface thread.
#include "kvo/skin/char_format_edit.h"

#include <QFont>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kvo::drawing {

// The 60-byte font description at a text object's font field (a LOGFONTA's layout), read and
// written at fixed little-endian offsets.
struct FontRecord {
    static constexpr int kSize = 60;
    static constexpr int kFaceSize = 32;
    static constexpr int kBoldWeight = 700;
    int32_t height = 0; // negative: character height in device pixels
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
    uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    std::string faceName; // at most 31 bytes

    static FontRecord read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
    bool bold() const { return weight == kBoldWeight; }
    // The font to draw with; the height in pixels comes from the record, or from the point
    // size when the record has none.
    QFont toQFont(int pointSize) const;
    static FontRecord fromQFont(const QFont& font, int pixelHeight);
};

// A text's format as the canvas hands it over.
struct TextFormat {
    FontRecord font;
    uint32_t colour = 0; // COLORREF
    int16_t pointSize = 12;
};

// The format new texts start with: Arial 12 points, black, height for the screen's dpi.
TextFormat defaultTextFormat(int logicalDpiY = 96);

class CEditTextClbrBoard : public CCharFormatEdit {
public:
    static constexpr int kMaxCharacters = 256;
    static constexpr int kControlId = 500062;

    explicit CEditTextClbrBoard(QWidget* parent = nullptr);
    // Child of parent, hidden until a text is placed, at most 256 characters.
    void Create(QWidget* parent);
    void ApplyTextFormat(const TextFormat& format);
    // Asked after every key release and size change with the size the text wants; the
    // canvas decides where the box goes.
    std::function<void(QSize wanted)> requestResize;
    QSize wantedSize() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void askForSize();
};

// The reduced font dialog: face, style, size and effects; the colour comes only from the
// palette. Tests replace the dialog run with chooser.
class CFontDialogText {
public:
    struct Choice {
        FontRecord font;
        int pointSizeTenths = 120;
    };
    static std::function<std::optional<Choice>(const FontRecord& initial, int pointSize, QWidget* parent)> chooser;
    static std::optional<Choice> run(const FontRecord& initial, int pointSize, QWidget* parent);
};

} // namespace kvo::drawing
