#pragma once
// The modeless "Audio setting" dialog: the microphone's level as a scrolling graph and a bar,
// the voice-activation threshold set by hand on a trackbar or calibrated from six seconds of
// silence, and the mixer panel with the microphone and wave-out volumes and mute switches.
// The manager window also makes it hidden, to apply the saved volumes or to calibrate silently.
//
// Threads: the user-interface thread; level notices reach it as posted messages.
#include "audio_calibration.h"
#include "audio_mixer.h"
#include "kvo/clock.h"
#include "kvo/level_graph.h"
#include "kvo/window.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace kvo::voice {

class VoiceModule;

inline constexpr Interval kCalibrationTime{"voice.calibration_time", 6000};

// The mixer panel.
class CMixerDlg : public QWidget {
public:
    CMixerDlg(VoiceModule& module, std::unique_ptr<AudioMixer> mixer, QWidget* parent);
    ~CMixerDlg() override;

    bool initialised() const { return initialised_; }
    // Puts both trackbars at their stored volumes and the mixer with them; the read-back
    // fractions are stored.
    void ApplyVolumes(double waveOut, double mic);
    void SetWaveOutSwitch(bool on);
    AudioMixer* mixer() const { return mixer_.get(); }

    QSlider* micFader = nullptr;   // 11101
    QSlider* waveFader = nullptr;  // 11102
    QCheckBox* waveMute = nullptr; // 11103
    QCheckBox* micMute = nullptr;  // 11104
    QCheckBox* select = nullptr;   // 11105 (hidden): the microphone monitor's mute

private:
    // A scroll of a fader's trackbar (a QAbstractSlider action) moves the mixer with it.
    void faderScrolled(MixerLine line, QSlider* fader, int action);
    void applySwitch(MixerLine line, bool on);
    // Reads a line back from the mixer; a control that differs follows it and the hub is told.
    void refresh(MixerLine line);
    QCheckBox* box(MixerLine line) const;

    VoiceModule& module_;
    std::unique_ptr<AudioMixer> mixer_;
    FaderScale waveScale_{0}, micScale_{0};
    bool initialised_ = false;
};

class CAudioSettingDlg : public QDialog {
public:
    CAudioSettingDlg(VoiceModule& module, QWidget* parent = nullptr);
    ~CAudioSettingDlg() override;

    void Show(bool show);
    // "Start Auto-set": asks, then calibrates for six seconds with the dialog disabled.
    void StartAutoSet();
    // The hidden calibration of BvAudio_SetThreshHold: tells the hub and hides at the end.
    void StartSilentCalibration();
    bool calibrating() const { return calibration_.running(); }
    CMixerDlg& mixerPanel() { return *mixer_; }
    QSlider* thresholdBar() const { return threshold_; }
    // The microphone-on-at-start choice: kept hidden, but still the dialog's way to set it.
    QRadioButton* micOnButton() const { return micOn_; }
    QRadioButton* micOffButton() const { return micOff_; }
    const CLevelGraph& graph() const;
    // The level bar with the threshold marker and its dB scale, and the frame it is drawn in.
    const CLevelBar& levelBar() const;
    const QWidget* levelBarView() const;

    // A level notice and the calibration's timer (ids 0 interactive, 1 silent).
    void onLevel();
    void onTimer(uintptr_t id);

protected:
    void reject() override { Show(false); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void accept() override {}

private:
    class Receiver;
    class GraphView;
    class BarView;

    void startCalibration(bool silent);
    void showThreshold();
    // Level notices come while the dialog shows or calibrates, and not while it only waits hidden.
    void feedLevels();

    VoiceModule& module_;
    std::unique_ptr<Receiver> receiver_;
    CMixerDlg* mixer_ = nullptr;
    GraphView* graph_ = nullptr;
    BarView* bar_ = nullptr;
    QSlider* threshold_ = nullptr; // 11113
    QRadioButton* micOn_ = nullptr;  // 11119
    QRadioButton* micOff_ = nullptr; // 11120
    QRadioButton* manual_ = nullptr;
    QRadioButton* autoSet_ = nullptr;
    QPushButton* startAuto_ = nullptr;
    QLabel* adjusting_ = nullptr;
    ThresholdCalibration calibration_;
    bool silent_ = false;
};

} // namespace kvo::voice
