/*
 * Builds the "Audio setting" dialog and its mixer panel on Qt widgets, and keeps them, the mixer
 * device and the shared VoiceModule settings in step. The mixer panel reads each line's volume and
 * mute from an AudioMixer and maps fader positions through a FaderScale per line. It reports
 * changes to the hub with SendHub or PostHub. The dialog owns a hidden Receiver window whose
 * handle goes into module_.dialogWindow while the dialog shows or calibrates. Level notices and
 * calibration timers arrive there and go on to onLevel and onTimer; a calibration runs from
 * startCalibration through ThresholdCalibration and ends on its timer, which writes
 * module_.threshold.
 */
#include "audio_setting_dlg.h"

#include "kvo/prompter.h"
#include "voice_module.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <cmath>

namespace kvo::voice {

namespace {
// Timer ids given to setTimer; onTimer tells the end of an interactive calibration from a silent
// one by this id alone.
constexpr uintptr_t kInteractiveTimer = 0;
constexpr uintptr_t kSilentTimer = 1;
} // namespace

// The dialog's window in the registry: the capture handler posts its level notices here.
class CAudioSettingDlg::Receiver : public HiddenWindow {
public:
    explicit Receiver(CAudioSettingDlg& dialog) : dialog_(dialog) {}
    ~Receiver() override { destroyWindow(hwnd()); }
    // Only the level notice and WM_TIMER are acted on, with WM_TIMER's wParam carrying the timer
    // id; every message returns 0.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        if (message == WM_AUDIOSETTING_LEVEL)
            dialog_.onLevel();
        else if (message == WM_TIMER)
            dialog_.onTimer(wParam);
        return 0;
    }

private:
    // The dialog owns the Receiver through receiver_ and resets it in its own destructor, so this
    // reference never outlives the dialog.
    CAudioSettingDlg& dialog_;
};

class CAudioSettingDlg::GraphView : public QFrame {
public:
    explicit GraphView(QWidget* parent) : QFrame(parent)
    {
        setFrameStyle(QFrame::Box);
        setFixedSize(250, 120);
        graph.SetColors(levelRgb(39, 73, 112), levelRgb(52, 118, 52), levelRgb(255, 0, 0), levelRgb(243, 247, 119), 1, 1);
        // Computed from width() and height(), so it must follow setFixedSize; before that call the
        // frame's size would not be the final 250 by 120.
        graph.SetLayout(LevelRect{2, 2, width() - 2, height() - 2}, 10);
        // The same -100..0 dB span the threshold trackbar and the calibration use.
        graph.SetRange(-100, 0, 5);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        graph.Paint(p);
    }
    CLevelGraph graph;
};

class CAudioSettingDlg::BarView : public QFrame {
public:
    explicit BarView(QWidget* parent) : QFrame(parent)
    {
        setFrameStyle(QFrame::Box);
        // The dB labels stand 9 pixels under the bar in a font 12 pixels high: the frame holds
        // them whole (a frame of 36 cut off their lower edge).
        setFixedSize(250, 40);
        bar.SetColors(levelRgb(39, 73, 112), levelRgb(255, 0, 0), levelRgb(52, 118, 52), levelRgb(243, 247, 119), 1, 2);
        // Room at both ends for the scale's outer labels ("-100" and "0"), centred on the edges.
        bar.SetLayout(LevelRect{16, 2, width() - 16, 18}, true, 20, true);
        bar.SetRange(-100, 0);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        bar.Paint(p);
    }
    CLevelBar bar;
};

// ---- mixer panel

CMixerDlg::CMixerDlg(VoiceModule& module, std::unique_ptr<AudioMixer> mixer, QWidget* parent)
    : QWidget(parent), module_(module), mixer_(std::move(mixer))
{
    // Every control starts disabled, and only the ones the mixer reports it supports are enabled
    // afterwards.
    auto* grid = new QGridLayout(this);
    micFader = new QSlider(Qt::Vertical, this);
    micFader->setObjectName("micVolume");
    waveFader = new QSlider(Qt::Vertical, this);
    waveFader->setObjectName("waveOutVolume");
    // Position 0 is the top of the trackbar, the loudest setting.
    micFader->setInvertedAppearance(true);
    waveFader->setInvertedAppearance(true);
    micMute = new QCheckBox("Mute", this);
    micMute->setObjectName("micMute");
    waveMute = new QCheckBox("Mute", this);
    waveMute->setObjectName("waveOutMute");
    select = new QCheckBox("Select", this);
    select->setVisible(false);
    grid->addWidget(new QLabel("Microphone", this), 0, 0);
    grid->addWidget(new QLabel("Waveout", this), 0, 1);
    grid->addWidget(micFader, 1, 0);
    grid->addWidget(waveFader, 1, 1);
    grid->addWidget(new QLabel("Volume", this), 2, 0, 1, 2);
    grid->addWidget(micMute, 3, 0);
    grid->addWidget(waveMute, 3, 1);
    for (QWidget* w : {static_cast<QWidget*>(micFader), static_cast<QWidget*>(waveFader),
                       static_cast<QWidget*>(micMute), static_cast<QWidget*>(waveMute), static_cast<QWidget*>(select)})
        w->setEnabled(false);
    // With no mixer the panel stops here: every control stays disabled and initialised() stays
    // false; ApplyVolumes and SetWaveOutSwitch check mixer_ for the same case.
    if (!mixer_)
        return;
    // The scales are built even for a line with no fader steps, but a fader is only ranged and
    // enabled when its line has more than zero steps.
    waveScale_ = FaderScale(mixer_->faderSteps(MixerLine::WaveOut));
    micScale_ = FaderScale(mixer_->faderSteps(MixerLine::Microphone));
    if (mixer_->faderSteps(MixerLine::WaveOut) > 0) {
        waveFader->setRange(0, waveScale_.range);
        waveFader->setPageStep(waveScale_.page);
        waveFader->setEnabled(true);
    }
    if (mixer_->faderSteps(MixerLine::Microphone) > 0) {
        micFader->setRange(0, micScale_.range);
        micFader->setPageStep(micScale_.page);
        micFader->setEnabled(true);
    }
    waveMute->setEnabled(mixer_->hasMute(MixerLine::WaveOut));
    micMute->setEnabled(mixer_->hasMute(MixerLine::Microphone));
    select->setEnabled(mixer_->hasMute(MixerLine::MicrophoneMonitor));
    // The controls take the mixer's present state before the defaults below are applied; refresh
    // of WaveOut already tells the hub when the mixer starts muted, because the box starts
    // unchecked.
    for (MixerLine line : {MixerLine::WaveOut, MixerLine::Microphone, MixerLine::MicrophoneMonitor})
        refresh(line);
    // The microphone is not heard through the speakers; both lines sound.
    select->setChecked(true);
    // Checking select and muting the monitor line goes through applySwitch, so the box ends up
    // showing what the mixer actually took.
    applySwitch(MixerLine::MicrophoneMonitor, true);
    // The hub heard the mute the mixer had; it hears of the default too.
    const bool wasMuted = waveMute->isChecked();
    applySwitch(MixerLine::WaveOut, false);
    if (wasMuted != waveMute->isChecked())
        module_.SendHub(WM_HUB_AUDIO_MUTE_CHANGED, 0, waveMute->isChecked() ? 1 : 0);
    applySwitch(MixerLine::Microphone, false);
    // Each lambda takes the fader and line by init-capture, so one slot serves both lines and
    // faderScrolled learns which one moved.
    for (auto [fader, line] : {std::pair{waveFader, MixerLine::WaveOut}, std::pair{micFader, MixerLine::Microphone}})
        QObject::connect(fader, &QSlider::actionTriggered, this,
                         [this, fader = fader, line = line](int action) { faderScrolled(line, fader, action); });
    // clicked fires only on the user's clicks, not on setChecked, so the hub hears of this change
    // here while applySwitch itself sends nothing.
    QObject::connect(waveMute, &QCheckBox::clicked, this, [this](bool on) {
        applySwitch(MixerLine::WaveOut, on);
        module_.SendHub(WM_HUB_AUDIO_MUTE_CHANGED, 0, waveMute->isChecked() ? 1 : 0);
    });
    QObject::connect(micMute, &QCheckBox::clicked, this, [this](bool on) { applySwitch(MixerLine::Microphone, on); });
    // Another program's changes to the mixer show here and reach the hub.
    mixer_->onChange([this](MixerLine line) { refresh(line); });
    // Each mixer descriptor gets a read notifier, so handleEvents runs on the user-interface
    // thread whenever one becomes readable.
    for (int fd : mixer_->descriptors()) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { mixer_->handleEvents(); });
    }
    // setValue does not emit actionTriggered, so pushing the stored volumes here does not pass
    // through faderScrolled or post to the hub.
    ApplyVolumes(module_.waveOutVolume, module_.micVolume);
    // Reached only when a mixer exists and the whole setup above has run.
    initialised_ = true;
}

CMixerDlg::~CMixerDlg() = default;

QCheckBox* CMixerDlg::box(MixerLine line) const
{
    // Any line other than WaveOut and Microphone maps to the hidden select box.
    return line == MixerLine::WaveOut ? waveMute : line == MixerLine::Microphone ? micMute : select;
}

void CMixerDlg::refresh(MixerLine line)
{
    // A mute box is only changed when it differs from the mixer, and only the WaveOut line tells
    // the hub.
    if (mixer_->hasMute(line)) {
        const bool muted = mixer_->muted(line);
        if (box(line)->isChecked() != muted) {
            box(line)->setChecked(muted);
            if (line == MixerLine::WaveOut)
                module_.SendHub(WM_HUB_AUDIO_MUTE_CHANGED, 0, muted ? 1 : 0);
        }
    }
    // The monitor line has no fader, and a line with no steps has a disabled one, so neither goes
    // on to the volume part.
    if (line == MixerLine::MicrophoneMonitor || mixer_->faderSteps(line) <= 0)
        return;
    const FaderScale& scale = line == MixerLine::WaveOut ? waveScale_ : micScale_;
    QSlider* fader = line == MixerLine::WaveOut ? waveFader : micFader;
    const int position = scale.positionOf(mixer_->volume(line));
    // When the fader already shows the mixer's volume, neither the module's volume nor the hub is
    // touched, so repeated change events send nothing.
    if (fader->value() == position)
        return;
    fader->setValue(position);
    (line == MixerLine::WaveOut ? module_.waveOutVolume : module_.micVolume) = scale.fractionOf(position);
    // The last argument names the line: 2 for wave-out, 1 for the microphone.
    module_.PostHub(WM_HUB_AUDIO_VOLUME_CHANGED, 0, line == MixerLine::WaveOut ? 2 : 1);
}

void CMixerDlg::applySwitch(MixerLine line, bool on)
{
    if (!mixer_->hasMute(line))
        return;
    // The box is set from the mixer's read-back below, so it shows what the mixer took rather than
    // what was asked.
    mixer_->setMuted(line, on);
    box(line)->setChecked(mixer_->muted(line));
}

void CMixerDlg::faderScrolled(MixerLine line, QSlider* fader, int action)
{
    using Scroll = FaderScale::Scroll;
    Scroll scroll = Scroll::Thumb;
    // Qt's actions become FaderScale scrolls; a drag (SliderMove) stays Thumb, and any other
    // action returns without touching the mixer.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: scroll = Scroll::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: scroll = Scroll::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: scroll = Scroll::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: scroll = Scroll::PageDown; break;
    case QAbstractSlider::SliderToMinimum: scroll = Scroll::Top; break;
    case QAbstractSlider::SliderToMaximum: scroll = Scroll::Bottom; break;
    case QAbstractSlider::SliderMove: break;
    default: return;
    }
    const FaderScale& scale = line == MixerLine::WaveOut ? waveScale_ : micScale_;
    // The slider has already taken the step of its own; the fader's own step replaces it.
    const int position = scale.positionAfter(scroll, fader->value(), fader->sliderPosition());
    // Replacing Qt's proposed position with the scale's; the mixer and module below are set from
    // this same position.
    fader->setSliderPosition(position);
    mixer_->setVolume(line, scale.valueOf(position));
    const double fraction = scale.fractionOf(position);
    (line == MixerLine::WaveOut ? module_.waveOutVolume : module_.micVolume) = fraction;
    // Posted like refresh, with 2 for wave-out and 1 for the microphone.
    module_.PostHub(WM_HUB_AUDIO_VOLUME_CHANGED, 0, line == MixerLine::WaveOut ? 2 : 1);
}

void CMixerDlg::ApplyVolumes(double waveOut, double mic)
{
    if (!mixer_)
        return;
    for (const auto& [line, volume] : {std::pair{MixerLine::WaveOut, waveOut}, std::pair{MixerLine::Microphone, mic}}) {
        const FaderScale& scale = line == MixerLine::WaveOut ? waveScale_ : micScale_;
        QSlider* fader = line == MixerLine::WaveOut ? waveFader : micFader;
        const int position = scale.positionOfFraction(volume);
        fader->setValue(position);
        mixer_->setVolume(line, scale.valueOf(position));
        // Read back from the fader, so a position the slider clamped is what gets stored. Example:
        // range 100 and position 50 give 0.5; position 0, or a range of 0, gives 0, which is
        // stored as 0.1.
        double fraction = scale.range > 0 ? double(fader->value()) / scale.range : 0;
        if (fraction <= 0)
            fraction = 0.1;
        (line == MixerLine::WaveOut ? module_.waveOutVolume : module_.micVolume) = fraction;
    }
}

void CMixerDlg::SetWaveOutSwitch(bool on)
{
    // Unlike the Mute box's click handler, this sends no mute notice to the hub.
    if (mixer_)
        applySwitch(MixerLine::WaveOut, on);
}

// ---- dialog

CAudioSettingDlg::CAudioSettingDlg(VoiceModule& module, QWidget* parent)
    : QDialog(parent), module_(module), receiver_(std::make_unique<Receiver>(*this))
{
    setWindowTitle("Audio setting");
    setFont(QFont("Arial", 9));
    auto* layout = new QHBoxLayout(this);

    // Hidden: the hub sets the flag through its export; the buttons only have to keep it.
    micOn_ = new QRadioButton("On", this);
    // The micOn/micOff pair only stores module_.micOnAtStart and is never shown; its initial check
    // follows the module's value.
    micOn_->setObjectName("micOn");
    micOff_ = new QRadioButton("Off", this);
    micOff_->setObjectName("micOff");
    auto* micGroup = new QButtonGroup(this);
    micGroup->addButton(micOn_);
    micGroup->addButton(micOff_);
    (module_.micOnAtStart ? micOn_ : micOff_)->setChecked(true);
    micOn_->setVisible(false);
    micOff_->setVisible(false);
    // A click stores 1 or 0 and marks the options changed, which BvAudio_IsChangedOption reports.
    for (auto [button, on] : {std::pair{micOn_, 1}, std::pair{micOff_, 0}})
        QObject::connect(button, &QRadioButton::clicked, this, [this, on = on] {
            module_.micOnAtStart = on;
            module_.changed = 1;
        });

    auto* control = new QGroupBox("[ Audio Control ]", this);
    auto* controlLayout = new QVBoxLayout(control);
    // The mixer backend is picked by the wave system's name, or "none" when there is no wave
    // system.
    const std::string backend = module_.waveSystem ? module_.waveSystem->name() : "none";
    // The panel takes ownership of whatever openAudioMixer returns; with no mixer the panel stays
    // disabled.
    mixer_ = new CMixerDlg(module_, openAudioMixer(backend), control);
    controlLayout->addWidget(mixer_);
    layout->addWidget(control);

    auto* thresholdBox = new QGroupBox("[ Audio Transmission Threshold ]", this);
    auto* grid = new QGridLayout(thresholdBox);
    manual_ = new QRadioButton("Manual", thresholdBox);
    autoSet_ = new QRadioButton("Auto", thresholdBox);
    autoSet_->setObjectName("autoSet");
    adjusting_ = new QLabel("Adjusting", thresholdBox);
    startAuto_ = new QPushButton("Start Auto-set", thresholdBox);
    startAuto_->setObjectName("startAutoSet");
    threshold_ = new QSlider(Qt::Vertical, thresholdBox);
    threshold_->setObjectName("threshold");
    // Trackbar positions span -100..0; thresholdToPosition and positionToThreshold convert between
    // these and module_.threshold.
    threshold_->setRange(-100, 0);
    threshold_->setPageStep(10);
    threshold_->setSingleStep(1);
    threshold_->setInvertedAppearance(true);
    graph_ = new GraphView(thresholdBox);
    bar_ = new BarView(thresholdBox);
    grid->addWidget(manual_, 0, 0);
    grid->addWidget(autoSet_, 0, 1);
    grid->addWidget(adjusting_, 1, 0);
    grid->addWidget(startAuto_, 1, 1);
    grid->addWidget(threshold_, 2, 0, 2, 1);
    grid->addWidget(graph_, 2, 1);
    grid->addWidget(bar_, 3, 1);
    grid->addWidget(new QLabel("Decibel (dB)", thresholdBox), 4, 1);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton("Close", thresholdBox);
    auto* help = new QPushButton("Help", thresholdBox);
    buttons->addWidget(close);
    buttons->addWidget(help);
    grid->addLayout(buttons, 5, 0, 1, 2);
    layout->addWidget(thresholdBox);

    // Set before valueChanged is connected, so this first position is not written back into
    // module_.threshold.
    threshold_->setValue(thresholdToPosition(module_.threshold, -100, 0));
    // The dialog opens in Auto with the trackbar disabled; only a Manual click enables it and
    // marks the options changed.
    autoSet_->setChecked(true);
    threshold_->setEnabled(false);
    adjusting_->setEnabled(false);
    QObject::connect(manual_, &QRadioButton::clicked, this, [this] {
        threshold_->setEnabled(true);
        adjusting_->setEnabled(true);
        startAuto_->setEnabled(false);
        module_.changed = 1;
    });
    QObject::connect(autoSet_, &QRadioButton::clicked, this, [this] {
        threshold_->setEnabled(false);
        adjusting_->setEnabled(false);
        startAuto_->setEnabled(true);
    });
    QObject::connect(threshold_, &QSlider::valueChanged, this, [this](int position) {
        // While calibrating, onLevel moves the trackbar itself; this guard keeps those moves from
        // overwriting module_.threshold.
        if (calibration_.running())
            return;
        module_.threshold = positionToThreshold(position, -100, 0);
        showThreshold();
    });
    QObject::connect(startAuto_, &QPushButton::clicked, this, [this] { StartAutoSet(); });
    // Close only hides; reject also hides and accept does nothing, so the dialog stays alive and
    // keeps its state.
    QObject::connect(close, &QPushButton::clicked, this, [this] { Show(false); });
    QObject::connect(help, &QPushButton::clicked, this, [this] { module_.PostHub(WM_HUB_AUDIO_HELP, 0, 0); });
    showThreshold();
    // The dialog is not visible yet and no calibration runs, so this stores 0 and no level notices
    // come until it shows.
    feedLevels();
}

CAudioSettingDlg::~CAudioSettingDlg()
{
    // Cleared before the Receiver and its window go away, so the module never holds a handle to a
    // destroyed window.
    module_.dialogWindow = 0;
    receiver_.reset();
}

const CLevelGraph& CAudioSettingDlg::graph() const { return graph_->graph; }

const CLevelBar& CAudioSettingDlg::levelBar() const { return bar_->bar; }

const QWidget* CAudioSettingDlg::levelBarView() const { return bar_; }

void CAudioSettingDlg::showThreshold()
{
    // Truncated toward zero for the graph's threshold and the bar's marker.
    const int t = int(module_.threshold);
    graph_->graph.SetThreshold(t);
    bar_->bar.SetMarker(t);
    graph_->update();
    bar_->update();
}

void CAudioSettingDlg::feedLevels()
{
    // The Receiver's handle while the dialog is visible or calibrating, and 0 otherwise.
    module_.dialogWindow = isVisible() || calibration_.running() ? receiver_->hwnd() : 0;
}

void CAudioSettingDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each show or hide recomputes which window the level notices go to.
    feedLevels();
}

void CAudioSettingDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    feedLevels();
}

void CAudioSettingDlg::Show(bool show)
{
    // When show is true the panel is made visible before the dialog itself.
    mixer_->setVisible(show || mixer_->isVisible());
    setVisible(show);
}

void CAudioSettingDlg::StartAutoSet()
{
    const int answer = prompter().messageBox(
        receiver_->hwnd(),
        "This will adjust the threshold value of audio dB automatically.\nPlease keep silent during the adjustment period.",
        "kavuno", MB_OKCANCEL | MB_ICONINFORMATION);
    // Cancel returns with nothing changed: no calibration, the button still enabled, the options
    // not marked changed.
    if (answer != IDOK)
        return;
    module_.changed = 1;
    // The button stays disabled until onTimer ends an interactive calibration.
    startAuto_->setEnabled(false);
    startCalibration(false);
}

void CAudioSettingDlg::StartSilentCalibration() { startCalibration(true); }

void CAudioSettingDlg::startCalibration(bool silent)
{
    // An interactive run disables the whole dialog; onTimer re-enables it for either timer id.
    if (!silent)
        setEnabled(false);
    calibration_.Start(-100, 0);
    silent_ = silent;
    // Called after Start, so running() is already true and level notices keep coming even while a
    // silent calibration runs hidden.
    feedLevels();
    // The timer fires once in effect: onTimer kills it on its first call.
    kvo::setTimer(receiver_->hwnd(), silent ? kSilentTimer : kInteractiveTimer, intervalMs(kCalibrationTime));
}

void CAudioSettingDlg::onLevel()
{
    const double level = module_.level.current;
    // Non-finite levels count as -100; finite ones are clamped to ±1000 before truncation so the
    // int conversion cannot overflow. Example: -42.7 gives -42 and NaN gives -100.
    const int l = std::isfinite(level) ? int(std::trunc(std::clamp(level, -1000.0, 1000.0))) : -100;
    graph_->graph.AddSample(nullptr, l, false);
    bar_->bar.SetValue(nullptr, l, false);
    graph_->update();
    bar_->update();
    if (!calibration_.running())
        return;
    // The calibration gets the raw level, not the truncated one; a negative bucket means no new
    // threshold to show.
    const int bucket = calibration_.AddLevel(level);
    // Only an interactive run moves the marker and the trackbar live. Example: bucket 35 puts the
    // trackbar at -35, and the valueChanged guard keeps that off module_.threshold.
    if (bucket >= 0 && !silent_) {
        graph_->graph.SetThreshold(l);
        bar_->bar.SetMarker(l);
        threshold_->setValue(0 - bucket);
    }
}

void CAudioSettingDlg::onTimer(uintptr_t id)
{
    // Killed first so it does not fire again; the dialog is re-enabled even when no calibration is
    // running.
    kvo::killTimer(receiver_->hwnd(), id);
    setEnabled(true);
    if (!calibration_.running())
        return;
    // The calibration's result becomes the threshold, and feedLevels then recomputes from the
    // finished state, so a hidden dialog stops receiving notices.
    module_.threshold = calibration_.Finish();
    silent_ = false;
    feedLevels();
    if (id == kInteractiveTimer) {
        startAuto_->setEnabled(true);
        // Signals are blocked so the valueChanged handler does not send the calibrated threshold
        // back through positionToThreshold.
        threshold_->blockSignals(true);
        threshold_->setValue(thresholdToPosition(module_.threshold, -100, 0));
        threshold_->blockSignals(false);
        showThreshold();
        prompter().messageBox(receiver_->hwnd(), "The threshold adjustment has been finished.", "kavuno",
                              MB_OK | MB_ICONINFORMATION);
    } else {
        threshold_->blockSignals(true);
        threshold_->setValue(thresholdToPosition(module_.threshold, -100, 0));
        threshold_->blockSignals(false);
        showThreshold();
        // The silent run tells the hub it has finished and then hides the dialog.
        module_.PostHub(WM_HUB_AUDIO_THRESHOLD_DONE, 0, 0);
        Show(false);
    }
}

} // namespace kvo::voice
