#pragma once
// The "MIDI Player" window: a list of the MIDI files, Play and Stop, the tempo with its spinner,
// "Auto Run" and a status line. It shows the player logic's state and forwards gestures to it.
// Owner: the user-interface thread.
#include "midi_player.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QWidget;

namespace kvo::midi {

class CMidiPlayerDlg : public QDialog, public PlayerView {
public:
    explicit CMidiPlayerDlg(MidiModule& module);
    ~CMidiPlayerDlg() override;

    MidiPlayer& player() { return player_; }

    void updateButtons(int state) override;
    void fillList(const std::vector<MidiFileEntry>& files) override;
    int listSelection() const override;
    void setListSelection(int row) override;
    void setAutoRunChecked(bool checked) override;
    void showTempo(const std::string& text) override;
    void showStatus(const std::string& text) override;
    void focusList() override;

    void accept() override; // Enter does nothing
    void reject() override; // Cancel and the close box

private:
    MidiPlayer player_;
    QComboBox* list_;
    QPushButton* play_;
    QPushButton* stop_;
    QLabel* tempoLabel_;
    QLineEdit* tempo_;
    QWidget* spinner_;
    QToolButton* up_;
    QToolButton* down_;
    QSlider* trackbar_;
    QCheckBox* autoRun_;
    QLabel* status_;
    bool filling_ = false;
};

} // namespace kvo::midi
