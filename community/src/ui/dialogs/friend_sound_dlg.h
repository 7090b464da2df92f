#pragma once
// How the user hears of a friend's login: the notice window, and the sound (one of the bell
// folder's wave files) with a preview.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"

#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace kvo::comm {

// The titles (names without ".wav") of the wave files in a folder.
std::vector<std::string> bellSoundTitles(const std::string& folder);

class CFriendSoundDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16069;
    static constexpr int IDC_USE_WINDOW = 16146;
    static constexpr int IDC_USE_SOUND = 16150;
    static constexpr int IDC_SOUNDS = 16151;
    static constexpr int IDC_LISTEN = 16152;

    // bellFolder: where the sounds are (ends with '/').
    CFriendSoundDlg(CommCore& core, std::string bellFolder, QWidget* parent = nullptr);

    void listen();
    void accept() override;

private:
    std::string selectedTitle() const;
    void soundToggled();

    CommCore& core_;
    std::string bellFolder_;
    QCheckBox* useWindow_;
    QCheckBox* useSound_;
    QListWidget* sounds_;
    QPushButton* listen_;
};

} // namespace kvo::comm
