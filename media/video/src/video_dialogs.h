#pragma once
// The video settings dialogs shown to the user: the recording time, the driver choice, the
// frame rate, the camera's format and its own controls. Owner: the GUI thread. Their controls carry object
// names ("minutes", "up", "down", "drivers", "rate5".."rate30", "pixels", "sizes", "ok", "cancel") so that tests
// and drivers can work them as a user does.
#include "local_video_manager.h"

#include <QDialog>
#include <QPoint>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace kvo::video {

// The rates of the frame-rate dialog's buttons; the last one (30) is there but hidden.
inline constexpr std::array<int, 6> kFrameRateChoices = {5, 10, 15, 20, 25, 30};
// The button checked when the dialog opens at rate: (rate div 5) - 1 when that is a button,
// else the first.
int frameRateButtonFor(int rate);

// The recording-time dialog's minutes as the user edits them: the up-down control and the
// edit follow each other, and any change the user makes marks the options changed, whether
// the dialog then ends with OK or not.
class RecordMinutesEdit {
public:
    static constexpr int kLowest = 1, kHighest = 60;
    explicit RecordMinutesEdit(int shown) : minutes_(shown) {}
    int minutes() const { return minutes_; }
    bool changed() const { return changed_; }
    // The up-down control moved to position.
    void stepped(int position);
    // The user changed the edit's text: the text the edit must show again when the typed one
    // is refused (not a number of 1..60).
    std::optional<std::string> typed(const std::string& text);
    // OK with the edit's text: the minutes to store, none while the dialog must stay open.
    static std::optional<int> accepted(const std::string& text);

private:
    int minutes_;
    bool changed_ = false;
};

class RecordTimeDialog : public QDialog {
public:
    explicit RecordTimeDialog(int shown, QWidget* parent = nullptr);
    int minutes() const { return stored_; }
    bool changed() const { return edit_.changed(); }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void step(int delta);
    void showMinutes();

    RecordMinutesEdit edit_;
    QLineEdit* text_;
    int stored_ = -1;
};

class DriverChoiceDialog : public QDialog {
public:
    explicit DriverChoiceDialog(const std::vector<CaptureDriverInfo>& drivers, QWidget* parent = nullptr);
    // The driver index of the selected entry.
    int chosen() const;

protected:
    void showEvent(QShowEvent* event) override;
    // The dialog follows the mouse while the left button is held anywhere on it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<CaptureDriverInfo> drivers_;
    QComboBox* list_;
    std::optional<QPoint> grab_;
};

class FrameRateDialog : public QDialog {
public:
    explicit FrameRateDialog(int rate, QWidget* parent = nullptr);
    // The chosen rate once accepted.
    int rate() const { return rate_; }
    // The first checked button among the visible ones gives the rate; with none checked (the
    // hidden 30 may be) the dialog stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QRadioButton*, kFrameRateChoices.size()> buttons_{};
    int rate_ = -1;
};

// The camera's format: its picture layouts ("pixels", each named by the camera with its bit
// count) and the frame sizes it offers in the chosen one ("sizes", "width x height").
class FormatDialog : public QDialog {
public:
    FormatDialog(const std::vector<CaptureFormatOffer>& offers, const CaptureFormat& current, QWidget* parent = nullptr);
    // The layout and size selected.
    CaptureFormat chosen() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillSizes(const CaptureFormatOffer::Size& keep);

    std::vector<CaptureFormatOffer> offers_;
    QComboBox* pixels_;
    QComboBox* sizes_;
};

class QtVideoDialogs final : public VideoDialogs {
public:
    int chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int current) override;
    int chooseFrameRate(int current) override;
    RecordTimeAnswer chooseRecordMinutes(int shown) override;
    bool deviceSettings(CaptureDevice& device, const char* kind) override;
    std::optional<CaptureFormat> chooseFormat(const std::vector<CaptureFormatOffer>& offers,
                                              const CaptureFormat& current) override;
    void setWaitCursor(bool on) override;
};

} // namespace kvo::video
