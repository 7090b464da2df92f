/*
 * Builds the login window's skinned controls, fills them from the host's login fields and turns
 * button presses and control keys into calls on the host. Create must run first: it makes the
 * window handle, the five buttons, two lists, three edits and the check box, and arms the
 * first-focus timer that onMessage handles. LogIn and RegisterUser check the typed values, call
 * the host, and then report a failure or post the outcome to the hub. LogIn overwrites the stored
 * address, user id, password and alias only when loginToServer returns neither -1 nor -2.
 */
#include "login_wnd.h"

#include "app_pictures.h"
#include "dialogs/small_dialogs.h"
#include "hub/hub_messages.h"

#include "kvo/clock.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"

#include <QCloseEvent>

#include <cstring>

using namespace kvo::app;

namespace {

// Each button's control id is kButtonBase plus its index, so the five buttons get 91300 to 91304.
constexpr int kButtonBase = 91300;
constexpr int kFocusTimer = 0;
constexpr kvo::Interval kFirstFocusDelay{"app.login_first_focus", 1000};

struct ButtonPlace {
    int x, y, bitmap;
};
// Indexed by the CLoginButton index passed in Create: 0 server, 1 view type, 2 register, 3 login,
// 4 exit.
constexpr ButtonPlace kButtons[5] = {
    {256, 65, app_pictures::kServerButton},   {256, 169, app_pictures::kViewTypeButton},
    {47, 222, app_pictures::kRegisterButton}, {118, 222, app_pictures::kLoginButton},
    {189, 222, app_pictures::kExitButton},
};

// The right and bottom edges are exclusive, while QRect's corner form is inclusive, hence the -1;
// (104, 100, 250, 118) gives a 146 by 18 rectangle at (104, 100).
QRect rectOf(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }

// A field may fill all size bytes with no terminator; strnlen stops at size, so the read stays
// inside the buffer.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The field buffers hold ANSI text, so widget text is converted on the way in and out.
std::string editText(const QLineEdit* edit) { return kvo::toAnsi(edit->text().toStdString()); }

QString shown(const std::string& ansi) { return QString::fromStdString(kvo::fromAnsi(ansi)); }

} // namespace

CLoginWnd::CLoginWnd(const QString& picturePath, LoginHost& host) : CSkinWnd(picturePath), host_(host) {}

CLoginWnd::~CLoginWnd()
{
    kvo::destroyWindow(hwnd_);
}

bool CLoginWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    setWindowTitle(QStringLiteral("kavuno"));
    // Timers are set on this handle, and the destructor destroys it.
    hwnd_ = kvo::createWindow(this, 0, controlId);

    for (int i = 0; i < 5; ++i) {
        auto* button = new CLoginButton(i, *this);
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, kButtons[i].x, kButtons[i].y, kButtons[i].bitmap, 4,
                       1, app_pictures::kHandCursor, this, kButtonBase + i);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    serverList_ = new CServerCombo(0, hwnd_, this);
    serverList_->setGeometry(103, 65, 251 - 103, 20);
    layoutList_ = new CViewLayoutCombo(4, this);
    layoutList_->setGeometry(103, 168, 251 - 103, 20);
    userId_ = new CFontEdit(1, hwnd_, this);
    userId_->setGeometry(rectOf(104, 100, 250, 118));
    password_ = new CFontEdit(2, hwnd_, this);
    password_->setGeometry(rectOf(104, 123, 250, 141));
    password_->setEchoMode(QLineEdit::Password);
    alias_ = new CFontEdit(3, hwnd_, this);
    alias_->setGeometry(rectOf(104, 146, 250, 164));
    savePassword_ = new CSavePasswordCheck(this);
    savePassword_->setGeometry(rectOf(236, 194, 250, 208));
    serverList_->setObjectName(QStringLiteral("serverList"));
    layoutList_->setObjectName(QStringLiteral("layoutList"));
    userId_->setObjectName(QStringLiteral("userId"));
    password_->setObjectName(QStringLiteral("password"));
    alias_->setObjectName(QStringLiteral("alias"));

    const LoginFieldsRef f = host_.fields();
    serverList_->LoadServerList(host_.serverListFile(), host_.mainSettingsFile());
    serverList_->setCurrentIndex(0);
    // A stored layout outside 0..4, such as 7, leaves the list with no selection.
    layoutList_->setCurrentIndex(*f.viewLayout >= 0 && *f.viewLayout <= 4 ? *f.viewLayout : -1);
    connect(layoutList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no selection and is not written back.
        if (index >= 0)
            *host_.fields().viewLayout = index;
    });
    savePassword_->setChecked(*f.savePassword != 0);
    connect(savePassword_, &QCheckBox::clicked, this, [this](bool checked) {
        *host_.fields().savePassword = checked ? 1 : 0;
    });
    userId_->setText(shown(fieldText(f.userId, LoginFieldsRef::kUserIdSize)));
    alias_->setText(shown(fieldText(f.alias, LoginFieldsRef::kAliasSize)));
    // The password is shown only while saving is on, even if the buffer holds one.
    if (*f.savePassword)
        password_->setText(shown(fieldText(f.password, LoginFieldsRef::kPasswordSize)));

    kvo::setTimer(hwnd_, kFocusTimer, kvo::intervalMs(kFirstFocusDelay));
    return true;
}

intptr_t CLoginWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The timer is killed on its first tick, so focus moves to the user id just once.
    if (message == kvo::WM_TIMER && wParam == kFocusTimer) {
        kvo::killTimer(hwnd_, kFocusTimer);
        if (userId_)
            userId_->setFocus();
        return 0;
    }
    // wParam carries the key and lParam the tab index of the control that sent it.
    if (message == WM_LOGINWND_CONTROL_KEY) {
        if (wParam == kKeyTab)
            moveFocusFrom(static_cast<int>(lParam));
        else if (wParam == kKeyEnter)
            LogIn();
        return 0;
    }
    return 0;
}

QWidget* CLoginWnd::controlOfTabIndex(int tabIndex) const
{
    switch (tabIndex) {
    case 0: return serverList_;
    case 1: return userId_;
    case 2: return password_;
    case 3: return alias_;
    case 4: return layoutList_;
    default: return nullptr;
    }
}

void CLoginWnd::moveFocusFrom(int tabIndex)
{
    if (tabIndex < 0 || tabIndex > 4)
        return;
    // Wraps around: from 4, the layout list, (4 + 1) % 5 = 0 gives the server list.
    if (QWidget* next = controlOfTabIndex((tabIndex + 1) % 5))
        next->setFocus(Qt::TabFocusReason);
}

void CLoginWnd::failed(const std::string& reason)
{
    kvo::prompter().messageBox(0, kvo::fromAnsi(loginFailedMessage(reason)), "kavuno", kvo::MB_ICONINFORMATION);
}

void CLoginWnd::LogIn()
{
    if (!serverList_ || !userId_ || !password_ || !alias_)
        return;
    const std::string address = serverList_->GetSelectedAddress();
    const std::string userId = editText(userId_);
    const std::string password = editText(password_);
    std::string alias = editText(alias_);
    // The address, user id and password are checked in that order; the first empty one takes the
    // focus and nothing is sent.
    if (address.empty())
        return serverList_->setFocus();
    if (userId.empty())
        return userId_->setFocus();
    if (password.empty())
        return password_->setFocus();
    if (alias.empty())
        alias = userId;

    const int result = host_.loginToServer(address, userId, password, alias);
    // -2 hands the upgrade to the hub and -1 reports the host's failure text; any other value
    // counts as success.
    if (result == -2) {
        kvo::postMessage(host_.hub(), WM_HUB_UPGRADE_NEEDED, 0, 0);
        return;
    }
    if (result == -1)
        return failed(host_.loginFailureText());

    const LoginFieldsRef f = host_.fields();
    // Zeroing each whole buffer first leaves no tail of a longer earlier value behind the bounded
    // copy.
    std::memset(f.serverAddress, 0, LoginFieldsRef::kAddressSize);
    std::memset(f.userId, 0, LoginFieldsRef::kUserIdSize);
    std::memset(f.password, 0, LoginFieldsRef::kPasswordSize);
    std::memset(f.alias, 0, LoginFieldsRef::kAliasSize);
    kvo::copyAnsiBounded(f.serverAddress, LoginFieldsRef::kAddressSize, address);
    kvo::copyAnsiBounded(f.userId, LoginFieldsRef::kUserIdSize, userId);
    kvo::copyAnsiBounded(f.password, LoginFieldsRef::kPasswordSize, password);
    kvo::copyAnsiBounded(f.alias, LoginFieldsRef::kAliasSize, alias);
    kvo::postMessage(host_.hub(), WM_HUB_LOGIN_DONE, 0, 0);
}

void CLoginWnd::RegisterUser()
{
    if (!serverList_ || !userId_)
        return;
    const std::string address = serverList_->GetSelectedAddress();
    if (address.empty())
        return serverList_->setFocus();
    // The server is checked with the guest account first; the registration opens only if that
    // check passes, with the typed user id, which may be empty.
    const int result = host_.getInitData(address, "guest", host_.guestPassword());
    if (result == -2) {
        kvo::postMessage(host_.hub(), WM_HUB_UPGRADE_NEEDED, 0, 0);
        return;
    }
    if (result == -1)
        return failed({});
    host_.userRegister(address, editText(userId_));
}

void CLoginWnd::EnterServerByHand()
{
    CServerAddressDlg dialog(this);
    if (dialog.exec() == QDialog::Rejected)
        return;
    const std::string address = kvo::toAnsi(dialog.AddressText().toStdString());
    // The typed address serves as both the entry's name and its address.
    serverList_->AddServer(address, address);
}

void CLoginWnd::ChooseViewType()
{
    const LoginFieldsRef f = host_.fields();
    CViewTypeDlg dialog(this);
    dialog.SetLayout(*f.viewLayout);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int layout = dialog.Layout();
    // A layout outside 0..4 is dropped and the stored one is kept.
    if (layout < 0 || layout > 4)
        return;
    *f.viewLayout = layout;
    // This also fires currentIndexChanged, whose handler in Create writes the same layout again.
    layoutList_->setCurrentIndex(layout);
}

void CLoginWnd::CloseProgram() { kvo::postMessage(host_.hub(), WM_CLOSE, 0, 0); }

void CLoginWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open while the hub handles WM_CLOSE.
    event->ignore();
    CloseProgram();
}
