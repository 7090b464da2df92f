/*
 * Qt dialogs behind VideoDialogs. Each choose call builds a modal dialog, runs exec and returns
 * its result, or -1 or nothing when the user cancels. The record-time dialog keeps its minutes in
 * a RecordMinutesEdit, which the arrows and the typed text both update, and it checks the text
 * again on OK. The frame-rate dialog maps a rate to a radio button and back, and the format dialog
 * refills its sizes whenever the pixel layout changes. The device dialog shows a slider per camera
 * control and writes back only the sliders that moved.
 */
#include "video_dialogs.h"

#include <QApplication>

#include "kvo/window_helpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

namespace kvo::video {

namespace {

// A whole number and nothing else, as the edit's number is read.
std::optional<int> numberIn(const std::string& text)
{
    // from_chars takes an optional minus but no plus or spaces, and it rejects values that
    // overflow int. So "7" and "-3" pass, while " 7", "+7", "7x", "" and numbers too large for int
    // give nothing.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || at != end)
        return std::nullopt;
    return value;
}

QPushButton* button(const char* text, const char* name, QWidget* parent)
{
    // The parent owns the button and deletes it with itself.
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    return b;
}

// "OK" (the default) and "Cancel" at the bottom right.
QHBoxLayout* okCancel(QDialog* dialog)
{
    auto* ok = button("OK", "ok", dialog);
    ok->setDefault(true);
    auto* cancel = button("Cancel", "cancel", dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The row has no parent; the caller adds it to the dialog's layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void dress(QDialog* dialog, const char* caption)
{
    dialog->setWindowTitle(QString::fromUtf8(caption));
    // Child widgets inherit this font unless they set their own.
    dialog->setFont(QFont("Arial", 9));
}

} // namespace

int frameRateButtonFor(int rate)
{
    // Examples: 15 gives button 2 (15), 12 gives button 1 (10) and 30 gives the hidden button 5.
    // 0, 4 or 35 give button 0 (5).
    const int step = rate / 5;
    return step >= 1 && step <= int(kFrameRateChoices.size()) ? step - 1 : 0;
}

void RecordMinutesEdit::stepped(int position)
{
    // The change is marked even when the position equals the old minutes, as when up is pressed at
    // 60.
    minutes_ = position;
    changed_ = true;
}

std::optional<std::string> RecordMinutesEdit::typed(const std::string& text)
{
    const std::optional<int> n = numberIn(text);
    // Example with minutes 10: "10" changes nothing, and "12" marks the change and is taken. "75"
    // or "" marks the change and asks the edit to show "10" again.
    if (!n || *n != minutes_)
        changed_ = true;
    if (!n || *n < kLowest || *n > kHighest)
        return std::to_string(minutes_);
    minutes_ = *n;
    return std::nullopt;
}

std::optional<int> RecordMinutesEdit::accepted(const std::string& text)
{
    const std::optional<int> n = numberIn(text);
    // The text is read afresh rather than taken from minutes_, since the edit may still show a
    // refused text.
    if (!n || *n < kLowest || *n > kHighest)
        return std::nullopt;
    return n;
}

// The shown minutes are taken as given, even outside 1..60; the first step pulls them into range.
RecordTimeDialog::RecordTimeDialog(int shown, QWidget* parent) : QDialog(parent), edit_(shown)
{
    dress(this, "Set Max RecordTime");
    text_ = new QLineEdit(this);
    text_->setObjectName("minutes");
    text_->setFixedWidth(48);
    // The up-down control beside the edit: 1..60, at the minutes.
    auto* up = new QToolButton(this);
    up->setObjectName("up");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName("down");
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    // setText does not emit textEdited, so restoring a refused text does not come back here.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto back = edit_.typed(text.toStdString()))
            text_->setText(QString::fromStdString(*back));
    });
    auto* spinner = new QVBoxLayout;
    spinner->setSpacing(0);
    spinner->addWidget(up);
    spinner->addWidget(down);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Record Time(Min)", this));
    row->addWidget(text_);
    row->addLayout(spinner);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(okCancel(this));
    showMinutes();
}

void RecordTimeDialog::step(int delta)
{
    // Example: at 60, up stays at 60, and at 1, down stays at 1.
    const int position = std::clamp(edit_.minutes() + delta, RecordMinutesEdit::kLowest, RecordMinutesEdit::kHighest);
    edit_.stepped(position);
    showMinutes();
}

void RecordTimeDialog::showMinutes()
{
    text_->setText(QString::number(edit_.minutes()));
}

void RecordTimeDialog::accept()
{
    const std::optional<int> minutes = RecordMinutesEdit::accepted(text_->text().toStdString());
    // Returning without the base accept keeps the dialog open, and stored_ stays -1 until an OK is
    // accepted.
    if (!minutes)
        return;
    stored_ = *minutes;
    QDialog::accept();
}

void RecordTimeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
}

DriverChoiceDialog::DriverChoiceDialog(const std::vector<CaptureDriverInfo>& drivers, QWidget* parent)
    : QDialog(parent), drivers_(drivers)
{
    dress(this, "Select Driver");
    list_ = new QComboBox(this);
    list_->setObjectName("drivers");
    for (const CaptureDriverInfo& d : drivers_)
        list_->addItem(QString::fromStdString(d.name));
    // With no drivers nothing is selected, and chosen gives -1.
    list_->setCurrentIndex(drivers_.empty() ? -1 : 0);
    list_->setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(okCancel(this));
    list_->setFocus();
}

int DriverChoiceDialog::chosen() const
{
    const int row = list_->currentIndex();
    // The row maps to the driver's own index field, not to its position in the list.
    return row >= 0 && row < int(drivers_.size()) ? drivers_[std::size_t(row)].index : -1;
}

void DriverChoiceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
    list_->setFocus();
}

void DriverChoiceDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        grab_ = event->globalPosition().toPoint() - pos();
    QDialog::mousePressEvent(event);
}

void DriverChoiceDialog::mouseMoveEvent(QMouseEvent* event)
{
    // A move without the left button held ends the drag, so a later move needs a new press.
    if (grab_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *grab_);
    else
        grab_.reset();
    QDialog::mouseMoveEvent(event);
}

FrameRateDialog::FrameRateDialog(int rate, QWidget* parent) : QDialog(parent)
{
    dress(this, "Set Frame Rate");
    // The labels follow the order of kFrameRateChoices, and their object names run from rate5 to
    // rate30.
    static const char* const labels[] = {" 5 Frame (Default)", "10 Frame", "15 Frame", "20 Frame", "25 Frame", "30 Frame"};
    auto* layout = new QVBoxLayout(this);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new QRadioButton(labels[i], this);
        buttons_[i]->setObjectName(QString("rate%1").arg(kFrameRateChoices[i]));
        layout->addWidget(buttons_[i]);
    }
    buttons_.back()->hide(); // 30 is offered to no one, but a stored 30 still checks it
    // Radio buttons that share this parent exclude each other, so this is the only button checked
    // at first.
    buttons_[std::size_t(frameRateButtonFor(rate))]->setChecked(true);
    layout->addLayout(okCancel(this));
}

void FrameRateDialog::accept()
{
    // The loop stops before the last button, so a checked hidden 30 never becomes the rate.
    for (std::size_t i = 0; i + 1 < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) {
            rate_ = kFrameRateChoices[i];
            QDialog::accept();
            return;
        }
}

void FrameRateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
}

// The current driver is ignored, and the dialog opens at the first entry.
int QtVideoDialogs::chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int)
{
    DriverChoiceDialog dialog(drivers);
    return dialog.exec() == QDialog::Accepted ? dialog.chosen() : -1;
}

int QtVideoDialogs::chooseFrameRate(int current)
{
    FrameRateDialog dialog(current);
    return dialog.exec() == QDialog::Accepted ? dialog.rate() : -1;
}

RecordTimeAnswer QtVideoDialogs::chooseRecordMinutes(int shown)
{
    RecordTimeDialog dialog(shown);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // changed is reported even when the user cancels.
    return RecordTimeAnswer{ok ? dialog.minutes() : -1, dialog.changed()};
}

bool QtVideoDialogs::deviceSettings(CaptureDevice& device, const char* kind)
{
    // The controls are read once and the sliders are created in the same order, so slider i
    // belongs to control i.
    const std::vector<CaptureControl> controls = device.controls();
    QDialog dialog;
    dress(&dialog, (std::string("Video ") + kind).c_str());
    auto* layout = new QFormLayout(&dialog);
    std::vector<QSlider*> sliders;
    if (controls.empty())
        layout->addRow(new QLabel("The camera driver has no settings of this kind."));
    for (const CaptureControl& c : controls) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString::fromStdString(c.name));
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        slider->setValue(c.value);
        layout->addRow(QString::fromStdString(c.name), slider);
        sliders.push_back(slider);
    }
    layout->addRow(okCancel(&dialog));
    // This dialog has no showEvent of its own, so it is centred before exec.
    CenterWindowOnScreen(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    bool changed = false;
    // Only moved sliders are written. The result is true when any write reports success, and false
    // on cancel or with no controls.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (sliders[i]->value() != controls[i].value)
            changed |= device.setControl(controls[i].id, sliders[i]->value());
    return changed;
}

FormatDialog::FormatDialog(const std::vector<CaptureFormatOffer>& offers, const CaptureFormat& current, QWidget* parent)
    : QDialog(parent), offers_(offers)
{
    dress(this, "Video Format");
    auto* layout = new QFormLayout(this);
    pixels_ = new QComboBox(this);
    pixels_->setObjectName("pixels");
    sizes_ = new QComboBox(this);
    sizes_->setObjectName("sizes");
    int selected = 0;
    for (std::size_t i = 0; i < offers_.size(); ++i) {
        const CaptureFormat f{0, 0, offers_[i].pixels};
        pixels_->addItem(QString("%1 (%2 bit)").arg(QString::fromStdString(offers_[i].description)).arg(f.bitCount()));
        // When several offers share the current pixel layout, the last one is selected.
        if (offers_[i].pixels == current.pixels)
            selected = int(i);
    }
    pixels_->setCurrentIndex(selected);
    fillSizes({current.width, current.height});
    // Here chosen() pairs the new layout with the old size index, so the size kept is the one at
    // that position in the new list. When the new list is shorter, no size matches and the first
    // one is selected.
    connect(pixels_, &QComboBox::currentIndexChanged, this, [this] {
        const CaptureFormat shown = chosen();
        fillSizes({shown.width, shown.height});
    });
    layout->addRow("Pixel format", pixels_);
    layout->addRow("Size", sizes_);
    layout->addRow(okCancel(this));
}

void FormatDialog::fillSizes(const CaptureFormatOffer::Size& keep)
{
    const int offer = pixels_->currentIndex();
    // The sizes box's signals are blocked while it is cleared and refilled.
    const QSignalBlocker quiet(sizes_);
    sizes_->clear();
    if (offer < 0 || std::size_t(offer) >= offers_.size())
        return;
    int selected = 0;
    const auto& sizes = offers_[std::size_t(offer)].sizes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sizes_->addItem(QString("%1 x %2").arg(sizes[i].width).arg(sizes[i].height));
        if (sizes[i] == keep)
            selected = int(i);
    }
    sizes_->setCurrentIndex(selected);
}

CaptureFormat FormatDialog::chosen() const
{
    const int offer = pixels_->currentIndex();
    const int size = sizes_->currentIndex();
    if (offer < 0 || std::size_t(offer) >= offers_.size())
        return {};
    const CaptureFormatOffer& o = offers_[std::size_t(offer)];
    if (size < 0 || std::size_t(size) >= o.sizes.size())
        return CaptureFormat{0, 0, o.pixels};
    return CaptureFormat{o.sizes[std::size_t(size)].width, o.sizes[std::size_t(size)].height, o.pixels};
}

void FormatDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterWindowOnScreen(this);
}

std::optional<CaptureFormat> QtVideoDialogs::chooseFormat(const std::vector<CaptureFormatOffer>& offers,
                                                          const CaptureFormat& current)
{
    FormatDialog dialog(offers, current);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const CaptureFormat chosen = dialog.chosen();
    // A zero or negative size comes from an empty choice, so OK then gives nothing.
    if (chosen.width <= 0 || chosen.height <= 0)
        return std::nullopt;
    return chosen;
}

void QtVideoDialogs::setWaitCursor(bool on)
{
    // Override cursors stack, so each call with on needs a matching call with off.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace kvo::video
