#pragma once
// The login window: a server, a user id, a password and an alias are entered, a new user can
// register and the view layout is chosen. It talks to the hub only by posting the hub's
// messages (WM_HUB_LOGIN_DONE, WM_HUB_UPGRADE_NEEDED, WM_CLOSE).
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "login/login_controls.h"
#include "login/login_host.h"

#include "kvo/window.h"

#include <array>
#include <memory>

class CLoginWnd final : public CSkinWnd, public kvo::MessageTarget, public LoginButtonTarget {
    Q_OBJECT
public:
    CLoginWnd(const QString& picturePath, kvo::app::LoginHost& host);
    ~CLoginWnd() override;

    // The skinned window, then its buttons and controls; false when the picture cannot be read.
    bool Create(QWidget* parent, int controlId) override;
    KvoHWnd hwnd() const { return hwnd_; }

    // The buttons' actions.
    void EnterServerByHand() override;
    void ChooseViewType() override;
    void RegisterUser() override;
    void LogIn() override;
    void CloseProgram() override;

    // Control keys and the focus timer.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    CServerCombo* ServerList() const { return serverList_; }
    CViewLayoutCombo* LayoutList() const { return layoutList_; }
    CFontEdit* UserIdEdit() const { return userId_; }
    CFontEdit* PasswordEdit() const { return password_; }
    CFontEdit* AliasEdit() const { return alias_; }
    CSavePasswordCheck* SavePasswordBox() const { return savePassword_; }
    CLoginButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }

protected:
    // Closed by the window manager (title bar, Alt+F4): the program ends, as with Exit; a hidden
    // login window would leave a kavuno nobody can reach, holding the one-copy lock.
    void closeEvent(QCloseEvent* event) override;

private:
    void moveFocusFrom(int tabIndex);
    QWidget* controlOfTabIndex(int tabIndex) const;
    void failed(const std::string& reason);

    kvo::app::LoginHost& host_;
    KvoHWnd hwnd_ = 0;
    std::array<CLoginButton*, 5> buttons_{};
    CServerCombo* serverList_ = nullptr;
    CViewLayoutCombo* layoutList_ = nullptr;
    CFontEdit* userId_ = nullptr;
    CFontEdit* password_ = nullptr;
    CFontEdit* alias_ = nullptr;
    CSavePasswordCheck* savePassword_ = nullptr;
};
