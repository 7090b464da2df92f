#pragma once
// The announcement window: the server's announcement until the user clicks its button, which
// posts WM_HUB_ANNOUNCE_CLICKED to the hub. Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"

#include "kvo/window_handle.h"

#include <QTextEdit>

#include <functional>

class CAnnounceWnd final : public CSkinWnd, public AnnounceButtonTarget {
    Q_OBJECT
public:
    // fetch fills a zeroed buffer of kAnnouncementSize bytes and returns 1 when it holds a text
    // (the community's BvComm_GetAnnounceInfo).
    using AnnounceFetch = std::function<int(char* buffer)>;
    static constexpr std::size_t kAnnouncementSize = 4096;

    CAnnounceWnd(const QString& picturePath, KvoHWnd hub, AnnounceFetch fetch);
    ~CAnnounceWnd() override;

    bool Create(QWidget* parent, int controlId) override;
    void OnAnnounceClicked() override;

    QTextEdit* Text() const { return text_; }

    CAnnounceButton* Button() const { return button_; }

protected:
    // Closed by the window manager: the program goes on as with the button, since nothing else
    // would ever show the main panel.
    void closeEvent(QCloseEvent* event) override;

private:
    KvoHWnd hub_;
    AnnounceFetch fetch_;
    CAnnounceButton* button_ = nullptr;
    QTextEdit* text_ = nullptr;
};
