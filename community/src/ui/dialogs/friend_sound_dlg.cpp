/*
 * A dialog that lists the .wav files of a bell folder, lets the user preview one, and sets whether
 * a friend's login shows a window and plays a sound. The window switch is written to the settings
 * at each click. The sound switch and the chosen title are kept through the core only on OK, which
 * refuses an empty choice while the sound is on. Titles are file names without the extension, and
 * the extension is put back to build the path to play.
 */
#include "dialogs/friend_sound_dlg.h"
#include "operations/list_choices.h"

#include "comm_message.h"
#include "kvo/comm_messages.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace kvo::comm {
namespace {

constexpr std::string_view kChooseSound = "Please choose a notify sound first.";

} // namespace

std::vector<std::string> bellSoundTitles(const std::string& folder)
{
    std::vector<std::string> titles;
    const QDir dir(QFile::decodeName(QByteArray::fromStdString(folder)));
    const QStringList names = dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray bytes = QFile::encodeName(name);
        // Cuts the four bytes of the .wav extension that the filter leaves on each name, so
        // "bell.wav" gives "bell".
        titles.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()) - 4);
    }
    return titles;
}

CFriendSoundDlg::CFriendSoundDlg(CommCore& core, std::string bellFolder, QWidget* parent)
    : CCommPlainDialog(QStringLiteral("Set Notify Sound for Friend"), QSize(218, 117), parent)
    , core_(core)
    , bellFolder_(std::move(bellFolder))
{
    setObjectName(QString::number(IDD));
    useWindow_ = withControlId(new QCheckBox(QStringLiteral("Use Notify Window"), this), IDC_USE_WINDOW);
    useSound_ = withControlId(new QCheckBox(QStringLiteral("Use Notify Sound"), this), IDC_USE_SOUND);
    sounds_ = withControlId(new QListWidget(this), IDC_SOUNDS);
    listen_ = withControlId(new QPushButton(QStringLiteral("Listen"), this), IDC_LISTEN);
    // A sorted list, so titles show alphabetically whatever order the folder gives.
    sounds_->setSortingEnabled(true);

    auto* root = new QVBoxLayout(this);
    auto* checks = new QHBoxLayout;
    checks->addWidget(useWindow_);
    checks->addWidget(useSound_);
    root->addLayout(checks);
    auto* text = new QLabel(QStringLiteral("Selected Sound that will notify you when your friend is logged in."), this);
    text->setWordWrap(true);
    root->addWidget(text);
    auto* list = new QHBoxLayout;
    list->addWidget(sounds_, 1);
    list->addWidget(listen_, 0, Qt::AlignTop);
    root->addLayout(list, 1);
    addDialogButtons(this, root);

    for (const std::string& title : bellSoundTitles(bellFolder_))
        sounds_->addItem(QFile::decodeName(QByteArray::fromStdString(title)));
    // Without settings, the boxes start unchecked and nothing is selected.
    if (const auto& settings = core_.state.settings) {
        useWindow_->setChecked(settings->friendLoginMessage != 0);
        useSound_->setChecked(settings->friendLoginAudio != 0);
        const QString current = QFile::decodeName(QByteArray(std::string(fieldText(settings->friendAlarmSound)).c_str()));
        // MatchFixedString compares without regard to case, and an empty stored name selects
        // nothing.
        const QList<QListWidgetItem*> found = sounds_->findItems(current, Qt::MatchFixedString);
        if (!current.isEmpty() && !found.isEmpty())
            sounds_->setCurrentItem(found.first());
    }
    // Run once so the list and the Listen button start out matching the initial sound check.
    soundToggled();
    connect(useWindow_, &QCheckBox::clicked, this, [this](bool on) {
        if (core_.state.settings)
            core_.state.settings->friendLoginMessage = on ? 1 : 0;
    });
    connect(useSound_, &QCheckBox::clicked, this, [this] { soundToggled(); });
    connect(listen_, &QPushButton::clicked, this, [this] { listen(); });
}

void CFriendSoundDlg::soundToggled()
{
    sounds_->setEnabled(useSound_->isChecked());
    listen_->setEnabled(useSound_->isChecked());
}

std::string CFriendSoundDlg::selectedTitle() const
{
    const QListWidgetItem* item = sounds_->currentItem();
    // A current item that is not selected counts as no choice and gives an empty title.
    return item && item->isSelected() ? QFile::encodeName(item->text()).toStdString() : std::string();
}

void CFriendSoundDlg::listen()
{
    const std::string title = selectedTitle();
    if (title.empty()) {
        ShowCommMessage(kChooseSound, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The title is put back between the folder and the extension, for example folder + "bell" +
    // ".wav".
    previewFriendSound(core_, bellFolder_ + title + ".wav");
}

void CFriendSoundDlg::accept()
{
    // The sound switch is stored before the check, so it stays stored even when the dialog remains
    // open for a choice.
    keepFriendLoginSoundOn(core_, useSound_->isChecked());
    // With the sound off, the title stored is empty whatever is selected.
    const std::string title = useSound_->isChecked() ? selectedTitle() : std::string();
    if (useSound_->isChecked() && title.empty()) {
        ShowCommMessage(kChooseSound, MB_OK | MB_ICONINFORMATION);
        return;
    }
    keepFriendAlarmSound(core_, title);
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
