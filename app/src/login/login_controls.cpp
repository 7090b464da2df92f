/*
 * Implements the login window's controls. The server list and the edit field pass every event
 * through takeControlKey before Qt's own handling, so Tab and Enter become posted messages to the
 * login window, carrying the control's tab index. The server list keeps entries_ in step with its
 * items, so an item's index is also its entry's index. That is how GetSelectedAddress finds the
 * address behind the shown name.
 */
#include "login_controls.h"

#include "hub/hub_messages.h"
#include "settings/user_settings.h"

#include "kvo/ini.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"

#include <QFont>
#include <QKeyEvent>
#include <QTimer>

namespace {

// Tab and Enter become control keys; true when the event was one.
bool takeControlKey(QEvent* event, KvoHWnd loginWindow, int tabIndex)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    int code = 0;
    if (key == Qt::Key_Tab)
        code = kvo::app::kKeyTab;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        code = kvo::app::kKeyEnter;
    else
        return false;
    // Accepting the ShortcutOverride keeps a shortcut from taking the key. Only the KeyPress that
    // follows posts, so each key is sent once.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        kvo::app::postControlKey(loginWindow, code, tabIndex);
    return true;
}

QFont loginFont() { return QFont(QStringLiteral("Arial"), 10); }

} // namespace

bool kvo::app::postControlKey(KvoHWnd loginWindow, int key, int tabIndex)
{
    // The key goes as wParam and the tab index as lParam.
    return kvo::postMessage(loginWindow, WM_LOGINWND_CONTROL_KEY, static_cast<uintptr_t>(key), tabIndex);
}

CServerCombo::CServerCombo(int tabIndex, KvoHWnd loginWindow, QWidget* parent)
    : QComboBox(parent), tabIndex_(tabIndex), loginWindow_(loginWindow)
{
    setFont(loginFont());
    setMaxVisibleItems(8);
}

void CServerCombo::LoadServerList(const std::string& serverListFile, const std::string& mainSettingsFile)
{
    clear();
    entries_.clear();
    for (const kvo::app::ServerEntry& entry : kvo::app::readServerList(serverListFile))
        AddServer(entry.name, entry.address);
    // Only when the file gave no server: "Server Name" is cut to 259 bytes, split, and added even
    // when empty, so the list is never left empty.
    if (entries_.empty()) {
        std::string value = kvo::getProfileString("Init", "Server Name", "", mainSettingsFile);
        value.resize(std::min<std::size_t>(value.size(), 259));
        const kvo::app::ServerEntry entry = kvo::app::splitServerValue(value);
        AddServer(entry.name, entry.address);
    }
    // AddServer selects each entry as it adds it, so this returns the selection to the first.
    setCurrentIndex(0);
}

void CServerCombo::AddServer(const std::string& name, const std::string& address)
{
    // Pushed before addItem, so any index change that addItem or setCurrentIndex reports already
    // finds its entry.
    entries_.push_back({name, address});
    addItem(QString::fromStdString(kvo::fromAnsi(name)));
    setCurrentIndex(count() - 1);
}

std::string CServerCombo::GetSelectedAddress() const
{
    const int index = currentIndex();
    // currentIndex is -1 when the combo is empty.
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return {};
    return entries_[static_cast<std::size_t>(index)].address;
}

bool CServerCombo::event(QEvent* event)
{
    if (takeControlKey(event, loginWindow_, tabIndex_))
        return true;
    return QComboBox::event(event);
}

// The tab index is not kept and event is not overridden, so this list posts no control keys.
CViewLayoutCombo::CViewLayoutCombo(int, QWidget* parent) : QComboBox(parent)
{
    setFont(loginFont());
    for (const char* item : {"2 Views(1:1)", "3 Views(1:2)", "6 Views(1:5)", "9 Views(1:8)", "10 Views(1:9)"})
        addItem(QString::fromLatin1(item));
}

CFontEdit::CFontEdit(int tabIndex, KvoHWnd loginWindow, QWidget* parent)
    : QLineEdit(parent), tabIndex_(tabIndex), loginWindow_(loginWindow)
{
    setFont(loginFont());
}

bool CFontEdit::event(QEvent* event)
{
    if (takeControlKey(event, loginWindow_, tabIndex_))
        return true;
    return QLineEdit::event(event);
}

void CFontEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the focus change itself, which would otherwise place the caret where the click was.
    QTimer::singleShot(0, this, [this] {
        selectAll();
    });
}
