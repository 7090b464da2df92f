#pragma once
// The font dialog of the input box: face, size, bold, italic, underline, strikeout and colour,
// starting from the user's style. Owner: the user-interface thread.
#include "text_records.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kvo::text {

// What the dialog gives back: the font with its size in tenths of a point, and the colour.
struct FontChoice {
    QFont font;
    int pointSizeTenths = 90;
    uint32_t color = 0; // 0x00BBGGRR
};

FontChoice fontChoiceOf(const TextFormat& format);
// The style a choice makes: point size truncated to whole points, the font height for the
// screen's pixels per inch, the effects and the colour.
TextFormat textFormatOf(const FontChoice& choice, int pixelsPerInch);

class ChatFontDialog : public QDialog {
public:
    explicit ChatFontDialog(const FontChoice& start, QWidget* parent = nullptr);
    FontChoice choice() const;

private:
    void showSample();

    QFontComboBox* face_;
    QSpinBox* size_;
    QCheckBox* bold_;
    QCheckBox* italic_;
    QCheckBox* underline_;
    QCheckBox* strikeOut_;
    QPushButton* colour_;
    QLabel* sample_;
    uint32_t color_ = 0;
};

// Runs the dialog; nothing when it is cancelled.
std::optional<FontChoice> runFontDialog(const FontChoice& start, QWidget* parent);

} // namespace kvo::text
