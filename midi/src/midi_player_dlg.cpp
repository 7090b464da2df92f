/*
 * Builds the player window's Qt widgets, lays them out in a four-row grid and connects each
 * gesture to the MidiPlayer it owns, which then drives the widgets back through the PlayerView
 * overrides below. Control flows in both directions: a click calls the logic, and the logic calls
 * updateButtons, fillList, showTempo and showStatus to redraw. The filling_ flag is shared state
 * between the list's change signal and the two methods that set the list from code, so that only a
 * user's choice reaches onSelectionChanged. Closing goes through reject, which hides the dialog
 * before the logic stops and reports.
 */
#include "midi_player_dlg.h"

#include "kvo/window_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvo::midi {

// The view reference is handed to player_ while every widget pointer is still unset; they are all
// created below, and only the OnInitDialog call at the end lets the logic drive them.
CMidiPlayerDlg::CMidiPlayerDlg(MidiModule& module) : player_(module, *this)
{
    setWindowTitle("MIDI Player");
    setFont(QFont("Arial", 9));
    list_ = new QComboBox(this);
    list_->setObjectName("list");
    play_ = new QPushButton("Play", this);
    play_->setObjectName("play");
    stop_ = new QPushButton("Stop", this);
    stop_->setObjectName("stop");
    tempoLabel_ = new QLabel("Tempo", this);
    tempoLabel_->setObjectName("tempoLabel");
    tempo_ = new QLineEdit(this);
    tempo_->setObjectName("tempo");
    tempo_->setReadOnly(true);
    tempo_->setAlignment(Qt::AlignRight);
    tempo_->setFixedWidth(56);
    // The two arrow buttons sit inside one plain widget, so updateButtons can enable or disable
    // both together through spinner_.
    spinner_ = new QWidget(this);
    spinner_->setObjectName("spinner");
    up_ = new QToolButton(spinner_);
    up_->setObjectName("spinnerUp");
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(spinner_);
    down_->setObjectName("spinnerDown");
    down_->setArrowType(Qt::DownArrow);
    auto* spin = new QVBoxLayout(spinner_);
    spin->setContentsMargins(0, 0, 0, 0);
    spin->setSpacing(0);
    spin->addWidget(up_);
    spin->addWidget(down_);
    trackbar_ = new QSlider(Qt::Horizontal, this);
    trackbar_->setObjectName("trackbar");
    // The track bar stays hidden, but updateButtons still enables and disables it with the state.
    trackbar_->hide();
    autoRun_ = new QCheckBox("Auto Run", this);
    autoRun_->setObjectName("autoRun");
    status_ = new QLabel(this);
    status_->setObjectName("status");
    // Without auto-fill, a QLabel does not paint its Window colour, and the black background would
    // not show.
    status_->setAutoFillBackground(true);
    QPalette palette = status_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    status_->setPalette(palette);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->setMinimumHeight(18);

    auto* grid = new QGridLayout(this);
    grid->addWidget(list_, 0, 0, 1, 3);
    grid->addWidget(play_, 0, 3);
    grid->addWidget(stop_, 0, 4);
    auto* tempoRow = new QHBoxLayout;
    tempoRow->addWidget(tempoLabel_);
    tempoRow->addWidget(tempo_);
    tempoRow->addWidget(spinner_);
    tempoRow->addStretch();
    tempoRow->addWidget(autoRun_);
    grid->addLayout(tempoRow, 1, 0, 1, 5);
    grid->addWidget(trackbar_, 2, 0, 1, 5);
    grid->addWidget(status_, 3, 0, 1, 5);

    // currentIndexChanged also fires on clear(), on the first addItem and on setCurrentIndex from
    // code; filling_ is true during those, so they never reach the logic as a user's choice.
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!filling_)
            player_.onSelectionChanged();
    });
    connect(play_, &QPushButton::clicked, this, [this] { player_.onPlayClicked(); });
    connect(stop_, &QPushButton::clicked, this, [this] { player_.onStopClicked(); });
    // Up is the spinner's negative delta: the tempo rises.
    connect(up_, &QToolButton::clicked, this, [this] { player_.onTempoDelta(-1); });
    // Down sends +1, the spinner's positive delta, so the tempo falls.
    connect(down_, &QToolButton::clicked, this, [this] { player_.onTempoDelta(1); });
    connect(autoRun_, &QCheckBox::clicked, this, [this] { player_.onAutoRunClicked(); });

    // Runs last, after every widget exists and every signal is connected, because the logic fills
    // the list and sets the buttons through the view.
    player_.OnInitDialog();
    CenterWindowOnScreen(this);
}

CMidiPlayerDlg::~CMidiPlayerDlg() = default;

void CMidiPlayerDlg::updateButtons(int state)
{
    // Everything in this list is disabled first and then re-enabled per state. tempo_ is never
    // re-enabled here, and autoRun_ and status_ are not touched. For example, PLAYER_PLAYING
    // leaves the list and Play disabled and enables Stop, the track bar, the spinner and the tempo
    // label.
    for (QWidget* w : std::initializer_list<QWidget*>{list_, play_, stop_, tempoLabel_, tempo_, spinner_, trackbar_})
        w->setEnabled(false);
    // A file must be selected, or a song must have stopped, before Play can start it. PLAYER_NONE
    // and PLAYER_PLAYING both leave Play disabled.
    const bool ready = state == PLAYER_SELECTED || state == PLAYER_STOPPED;
    list_->setEnabled(state != PLAYER_PLAYING);
    play_->setEnabled(ready);
    stop_->setEnabled(state == PLAYER_PLAYING);
    // Only PLAYER_NONE, with nothing chosen yet, keeps the tempo controls off.
    for (QWidget* w : std::initializer_list<QWidget*>{trackbar_, spinner_, tempoLabel_})
        w->setEnabled(state != PLAYER_NONE);
}

void CMidiPlayerDlg::fillList(const std::vector<MidiFileEntry>& files)
{
    // QComboBox moves its current index when it is cleared and when it gets its first item;
    // without the flag each of those moves would reach the logic as a selection.
    filling_ = true;
    list_->clear();
    for (const MidiFileEntry& f : files)
        list_->addItem(QString::fromStdString(f.name));
    // Starting with no row selected means the first file is not chosen until the user or a peer
    // picks one.
    list_->setCurrentIndex(-1);
    filling_ = false;
}

int CMidiPlayerDlg::listSelection() const
{
    return list_->currentIndex();
}

void CMidiPlayerDlg::setListSelection(int row)
{
    // A selection made for the player (a peer's record) is not a user's choice.
    filling_ = true;
    list_->setCurrentIndex(row);
    filling_ = false;
}

void CMidiPlayerDlg::setAutoRunChecked(bool checked)
{
    autoRun_->setChecked(checked);
}

void CMidiPlayerDlg::showTempo(const std::string& text)
{
    tempo_->setText(QString::fromStdString(text));
}

void CMidiPlayerDlg::showStatus(const std::string& text)
{
    status_->setText(QString::fromStdString(text));
}

void CMidiPlayerDlg::focusList()
{
    list_->setFocus();
}

// Left empty so that Enter, which would trigger the default button's accept, does not close the
// dialog.
void CMidiPlayerDlg::accept() {}

// The dialog is hidden before the logic stops playback and tells the manager window. The tests
// show that the window is then destroyed once posted events run.
void CMidiPlayerDlg::reject()
{
    QDialog::reject();
    player_.close();
}

} // namespace kvo::midi
