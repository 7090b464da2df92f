/*
 * Implements the hub's window and desktop ports on Qt widgets. QtHubWindows keeps each window it
 * makes in a QPointer and creates one only when none exists. It destroys a window by clearing that
 * pointer before hiding and deleting it, and it deletes a window at once if the window's picture
 * cannot be loaded. The login calls go to the community port given at construction. hub() reads
 * the CHubWnd set by setHub and gives 0 before then. QtHubShell handles message boxes, links, the
 * window alert and a tray icon cut as 16-pixel frames from one picture strip.
 */
#include "hub/qt_hub_windows.h"

#include "app_pictures.h"
#include "dialogs/wait_window.h"
#include "hub/hub.h"
#include "hub/notify_wnd.h"
#include "login/announce_wnd.h"
#include "login/login_wnd.h"
#include "settings/user_settings.h"
#include "updater/http_download.h"

#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace kvo::app {
namespace {

QRect workArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the work area is taken as 1024 by 768 at the origin.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void centre(QWidget* window)
{
    const QRect area = workArea();
    // A 400 by 300 window in a 1920 by 1040 area at the origin lands at (760, 370).
    window->move(area.left() + (area.width() - window->width()) / 2, area.top() + (area.height() - window->height()) / 2);
}

QString skinPicture(const char* name) { return QString::fromStdString(GetProgramPath(FOLDER_SKIN)) + QString::fromLatin1(name); }

template <typename W>
void destroyWidget(QPointer<W>& window)
{
    if (W* w = window.data()) {
        // The pointer is cleared before the delete, so anything that asks during the teardown
        // whether the window exists already sees none, and a second destroy does nothing.
        window.clear();
        w->hide();
        delete w;
    }
}

} // namespace

std::string guestPasswordSetting(const std::string& mainSettings)
{
    // Reads the key from the given settings file and falls back to a built-in default when the key
    // is absent.
    return getProfileString("Init", "Guest Password", "tulip", mainSettings);
}

EmptyMainPanel::EmptyMainPanel(KvoHWnd hub) : hub_(hub)
{
    setWindowTitle(QStringLiteral("kavuno"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("kavuno"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    resize(640, 480);
}

void EmptyMainPanel::closeEvent(QCloseEvent* event)
{
    // The close is refused here, so the window stays until the hub acts on the posted WM_CLOSE.
    event->ignore();
    postMessage(hub_, WM_CLOSE, 0, 0);
}

QtHubWindows::QtHubWindows(CommPort& community) : comm_(community) {}

QtHubWindows::~QtHubWindows()
{
    // Each destroy does nothing for a window that is already gone, so this order holds whatever
    // windows remain.
    destroyLogin();
    destroyAnnouncement();
    destroyPopup();
    destroyPanel();
}

bool QtHubWindows::loginExists() { return !login_.isNull(); }

void QtHubWindows::showLogin()
{
    if (login_)
        return;
    auto* window = new CLoginWnd(skinPicture(app_pictures::kLoginSkin), *this);
    if (!window->Create(nullptr, kLoginWndId)) {
        debugOutput("hub: the login window's picture cannot be read\n");
        delete window;
        return;
    }
    login_ = window;
    centre(window);
    window->show();
}

void QtHubWindows::destroyLogin() { destroyWidget(login_); }

bool QtHubWindows::announcementExists() { return !announce_.isNull(); }

void QtHubWindows::showAnnouncement()
{
    if (announce_)
        return;
    auto* window = new CAnnounceWnd(skinPicture(app_pictures::kAnnounceSkin), hub(),
                                    [this](char* buffer) { return comm_.getAnnounceInfo(buffer); });
    if (!window->Create(nullptr, kAnnounceWndId)) {
        debugOutput("hub: the announcement window's picture cannot be read\n");
        delete window;
        // Without the window nobody could lead on: go on to the main panel.
        postMessage(hub(), WM_HUB_ANNOUNCE_CLICKED, 0, 0);
        return;
    }
    announce_ = window;
    centre(window);
    window->show();
}

void QtHubWindows::destroyAnnouncement() { destroyWidget(announce_); }

// panelInterface_ is a raw pointer that destroyPanel leaves set, so the interface is reported only
// while the QPointer still holds the widget.
HubPanel* QtHubWindows::panel() { return panel_ ? panelInterface_ : nullptr; }

void QtHubWindows::createPanel(int viewLayout)
{
    if (panel_)
        return;
    if (panelFactory_) {
        // A factory that returns null falls through to the place holder. A made widget that is not
        // a HubPanel leaves panelInterface_ null, and panel() then returns null.
        if (QWidget* made = panelFactory_(viewLayout)) {
            panel_ = made;
            panelInterface_ = dynamic_cast<HubPanel*>(made);
            return;
        }
    }
    auto* empty = new EmptyMainPanel(hub());
    panel_ = empty;
    panelInterface_ = empty;
    const QRect area = workArea();
    // The place holder is centred across the work area and placed on its top edge.
    panel_->move(area.left() + (area.width() - panel_->width()) / 2, area.top());
    panel_->show();
}

void QtHubWindows::destroyPanel() { destroyWidget(panel_); }

bool QtHubWindows::popupExists() { return !popup_.isNull(); }

void QtHubWindows::createPopup(const std::string& firstLine)
{
    if (popup_)
        return;
    auto* popup = new CNotifyWnd(hub());
    if (!popup->Create()) {
        delete popup;
        return;
    }
    popup->SetFirstLine(QString::fromStdString(fromAnsi(firstLine)));
    const QRect area = workArea();
    // Puts the popup flush in the work area's lower-right corner. In a 1920 by 1040 area at the
    // origin, right() is 1919, so x is 1920 - 169 = 1751 and y is 1040 - 69 = 971.
    popup->move(area.right() + 1 - CNotifyWnd::kWidth, area.bottom() + 1 - CNotifyWnd::kHeight);
    popup_ = popup;
    popup->show();
}

// With no popup, the first line reads as empty.
std::string QtHubWindows::popupFirstLine() { return popup_ ? toAnsi(popup_->FirstLine().toStdString()) : std::string(); }

void QtHubWindows::setPopupFirstLine(const std::string& firstLine)
{
    if (popup_)
        popup_->SetFirstLine(QString::fromStdString(fromAnsi(firstLine)));
}

void QtHubWindows::destroyPopup() { destroyWidget(popup_); }

int QtHubWindows::download(const std::string& url, const std::string& path) { return downloadUrlToFile(url, path); }

void QtHubWindows::withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                                  const std::function<void()>& work)
{
    if (offThread) {
        RunWithWaitWindow(QString::fromStdString(text), QString::fromStdString(name), work);
        return;
    }
    // Work that builds windows stays on this thread: the wait window is painted once before it,
    // without a pass of events, since the login's follow-up that asks for it runs from a timer
    // and code from outside runs no event pass of its own.
    CWaitDialog wait;
    wait.text = QString::fromStdString(text);
    wait.name = QString::fromStdString(name);
    wait.Open();
    if (CWaitWnd* window = wait.Window())
        window->repaint();
    work();
    wait.Close();
}

int QtHubWindows::loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& n)
{
    return comm_.loginToServer(a, u, p, n);
}

int QtHubWindows::getInitData(const std::string& a, const std::string& u, const std::string& p)
{
    return comm_.getInitData(a, u, p);
}

int QtHubWindows::userRegister(const std::string& a, const std::string& u) { return comm_.userRegister(a, u); }

std::string QtHubWindows::loginFailureText() { return comm_.loginFailureText(); }

// Before setHub, the login fields are empty.
LoginFieldsRef QtHubWindows::fields() { return hub_ ? hub_->loginFields() : LoginFieldsRef{}; }

std::string QtHubWindows::guestPassword() { return guestPasswordSetting(mainSettingsPath()); }

std::string QtHubWindows::serverListFile() { return serverListPath(); }

std::string QtHubWindows::mainSettingsFile() { return mainSettingsPath(); }

KvoHWnd QtHubWindows::hub() { return hub_ ? hub_->hwnd() : 0; }

QtHubShell::QtHubShell(std::function<QWidget*()> window) : window_(std::move(window)) {}

QtHubShell::~QtHubShell() = default;

void QtHubShell::messageBox(const std::string& text)
{
    prompter().messageBox(0, text, "kavuno", MB_ICONINFORMATION);
}

void QtHubShell::openUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

void QtHubShell::alert()
{
    // No alert is made when no window getter was given or the getter returns none.
    if (QWidget* window = window_ ? window_() : nullptr)
        QApplication::alert(window, 0);
}

int QtHubShell::trayFrameCount()
{
    const QImage strip = skin::loadBitmapResource(app_pictures::kTrayFrames);
    // Each tray frame is 16 pixels wide: a 64-pixel strip gives 4 frames, and a strip that cannot
    // be loaded gives 0.
    return strip.isNull() ? 0 : strip.width() / 16;
}

bool QtHubShell::setTrayIcon(int frame, const std::string& tip)
{
    // Without a system tray or the strip, no icon is made and false tells the caller.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    const QImage strip = skin::loadBitmapResource(app_pictures::kTrayFrames);
    if (strip.isNull())
        return false;
    // The icon is made and connected only on the first successful call. Later calls only change
    // its picture and tip.
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        // The lambda reads hub_ at each activation, so a hub set after the icon exists is still
        // reached.
        postTrayActivations(*tray_, [this] { return hub_; });
    }
    // Frame n is the 16-by-16 square that starts at x = 16n, so frame 2 is cut from x 32.
    tray_->setIcon(QIcon(skin::keyedPixmap(strip.copy(frame * 16, 0, 16, 16))));
    tray_->setToolTip(QString::fromStdString(fromAnsi(tip)));
    tray_->show();
    return true;
}

void postTrayActivations(QSystemTrayIcon& tray, std::function<KvoHWnd()> hub)
{
    QObject::connect(&tray, &QSystemTrayIcon::activated,
                     [hub = std::move(hub)](QSystemTrayIcon::ActivationReason reason) {
                         // The user's click on the icon: what it opens may ask him.
                         const OriginScope user(EventOrigin::User, "the user's click on the tray icon");
                         // A single click and a double click reach the hub the same way, with
                         // WM_LBUTTONDBLCLK as lParam. Other activation reasons post nothing.
                         if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                             postMessage(hub(), WM_HUB_TRAY_NOTIFY, 128, WM_LBUTTONDBLCLK);
                     });
}

void QtHubShell::removeTrayIcon()
{
    // The icon is hidden, not destroyed, so a later setTrayIcon shows the same object again.
    if (tray_)
        tray_->hide();
}

} // namespace kvo::app
