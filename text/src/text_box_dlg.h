#pragma once
// The chat window: a skinned, captionless, resizable top-level window with the chat display
// above the input box, Talk and Always Mode on the left, Font and Emoticons at the bottom left,
// Save, Hide and Go To Sub Room List at the top right and the scrolling position line under the
// top edge. It writes every shown piece of text to the capture file while capturing, keeps the
// last clicked link for the hub and tells the hub about talk, hiding and leaving. Owner: the
// user-interface thread.
#include "chat_capture.h"
#include "chat_tags.h"
#include "chat_window_layout.h"
#include "kvo/skin/dib_dialog.h"
#include "kvo/text_messages.h"
#include "kvo/skin/skin_button.h"
#include "link_pattern.h"
#include "text_display_edit.h"
#include "text_input_edit.h"
#include "text_manager.h"

#include <QBasicTimer>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace kvo::text {

inline constexpr int kInputBoxId = 600002;
inline constexpr int kDisplayId = 600003;
inline constexpr int kPositionLineId = 600103;
inline constexpr int kFontButtonId = 10000;
inline constexpr int kEmoticonButtonId = 10001;
inline constexpr int kSaveButtonId = 10003;
inline constexpr int kHideButtonId = 10004;
inline constexpr int kLeaveButtonId = 10005;
inline constexpr int kTalkButtonId = 11000;
inline constexpr int kAlwaysButtonId = 11001;

class CTextBoxDlg;

// What the window works with, all owned by the library.
struct ChatWindowContext {
    TextManager* manager = nullptr;
    LastLink* lastLink = nullptr;
    const std::vector<QImage>* emoticons = nullptr; // 30 x 30, key colour transparent
    std::string userIniPath;
    std::string captureFolder;  // ends with '/'
    TagFolders folders;
    int pixelsPerInch = 96;
    // Ctrl+0..9 in the input box.
    std::function<void(int n)> insertSentence;
    // The save dialog: the chosen path, empty when cancelled. The default asks the user.
    std::function<std::string(const std::string& suggestedPath)> chooseCapturePath;
};

class CToolbarButton : public CSkinButton {
public:
    CToolbarButton(CTextBoxDlg* owner, int index) : CSkinButton(nullptr), owner_(owner), index_(index) {}
    int index() const { return index_; }

private:
    CTextBoxDlg* owner_;
    int index_;
};

class CTalkButton : public CSkinButton {
public:
    enum Kind { Talk = 0, AlwaysMode = 1 };
    CTalkButton(CTextBoxDlg* owner, Kind kind) : CSkinButton(nullptr), owner_(owner), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    CTextBoxDlg* owner_;
    Kind kind_;
};

// The emoticon picker: ten cells above the point where Emoticons was clicked; a click on a
// cell writes its tag into the input box. Closes on any click and when it loses the focus.
class CEmoticonPickerDlg : public QDialog {
public:
    CEmoticonPickerDlg(CTextBoxDlg* owner, QPoint anchor, const std::vector<QImage>& images);
    const PickerLayout& layout() const { return layout_; }
    int hovered() const { return hovered_; }
    // The cell under a point of the picker, or -1.
    int cellAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CTextBoxDlg* owner_;
    const std::vector<QImage>& images_;
    PickerLayout layout_;
    int hovered_ = -1;
};

// The position line: a ticker of the room's position under the top edge.
class CCurPositionWnd : public QWidget {
public:
    explicit CCurPositionWnd(QWidget* parent);
    void SetText(const std::string& ansi);
    const Ticker& ticker() const { return ticker_; }
    bool running() const { return timer_.isActive(); }
    // What one timer tick does (the timer calls it).
    void tickOnce();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    Ticker ticker_;
    QBasicTimer timer_;
};

class CTextBoxDlg : public CDibDialog, public ChatView {
public:
    explicit CTextBoxDlg(ChatWindowContext context);
    ~CTextBoxDlg() override;

    // The window where it first opens on the primary screen, shown.
    static CTextBoxDlg* create(ChatWindowContext context);

    // ChatView
    void appendText(const Utf16& text, const TextFormat& format) override { AppendText(text, format); }
    TextFormat inputFormat() const override;
    void insertIntoInput(std::string_view ansi) override;
    void beginLine() override { display_->beginBatch(); }
    void endLine() override { display_->endBatch(); }
    bool prepareText(const Utf16& text, const TextFormat& format) override { return display_->prepareText(text, format); }

    void AppendText(const Utf16& text, const TextFormat& format);
    void ShowAll(int show);
    void ClearDisplay();
    void SetTransparency(unsigned percent);
    void ClearTransparency();

    // What the buttons do (a click inside a button ends here).
    void onToolbar(int index, QPoint screenPoint);
    void onTalkPressed(bool down);
    void onAlwaysModeClicked();
    void onLinkClicked(const Utf16& link);
    // The tag of emoticon i at the end of the input box, which takes the focus.
    void insertEmoticonTag(int i);
    void stopCapture();

    CTextDisplayEdit* display() const { return display_; }
    TextManager* manager() const { return context_.manager; }
    CTextInputEdit* input() const { return input_; }
    CCurPositionWnd* positionLine() const { return position_; }
    CEmoticonPickerDlg* picker() const { return picker_; }
    CSkinButton* button(int controlId) const;
    bool capturing() const { return capture_.capturing(); }
    int alwaysMode() const { return alwaysMode_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void done(int result) override;

private:
    int sideAt(QPoint point) const;
    void post(unsigned message, intptr_t wParam, intptr_t lParam);

    ChatWindowContext context_;
    CTextInputEdit* input_ = nullptr;
    CTextDisplayEdit* display_ = nullptr;
    std::vector<CToolbarButton*> toolbar_;
    CTalkButton* talk_ = nullptr;
    CTalkButton* always_ = nullptr;
    QPointer<CEmoticonPickerDlg> picker_;
    CCurPositionWnd* position_ = nullptr;
    ChatCapture capture_;
    int alwaysMode_ = 0;
    QImage title_;
    // A drag of the window (side 0) or of one of its borders.
    int dragSide_ = -1;
    QPoint dragStart_;
    QRect dragGeometry_;
};

} // namespace kvo::text
