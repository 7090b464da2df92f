#pragma once
// The login window's own controls: the server list, the view layout list, the edit fields that
// select their text on focus, and the save-password box. The server list and the edit fields
// do not pass Tab or Enter on: they post WM_LOGINWND_CONTROL_KEY (wParam the key, lParam their
// tab index) to the login window, which moves the focus or logs in.
// Owner thread: the user-interface thread.
#include "kvo/window_handle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <string>
#include <vector>

namespace kvo::app {
constexpr uintptr_t kKeyTab = 9;
constexpr uintptr_t kKeyEnter = 13;
// Where the control keys go; 0 drops them.
bool postControlKey(KvoHWnd loginWindow, int key, int tabIndex);
} // namespace kvo::app

class CServerCombo final : public QComboBox {
    Q_OBJECT
public:
    struct Entry {
        std::string name, address; // ANSI bytes, as the files and the community keep them
    };

    CServerCombo(int tabIndex, KvoHWnd loginWindow, QWidget* parent);

    // Fills the list from the server list file ("server 1" to "server 100" of "Init", up to the
    // first missing or empty key); when that gives nothing, from "Server Name" of kavuno.ini
    // (also when it is empty). Selects the first entry.
    void LoadServerList(const std::string& serverListFile, const std::string& mainSettingsFile);
    void AddServer(const std::string& name, const std::string& address);
    // The selected entry's address; empty when nothing valid is selected.
    std::string GetSelectedAddress() const;
    const std::vector<Entry>& Entries() const { return entries_; }

protected:
    bool event(QEvent* event) override;

private:
    int tabIndex_;
    KvoHWnd loginWindow_;
    std::vector<Entry> entries_;
};

class CViewLayoutCombo final : public QComboBox {
    Q_OBJECT
public:
    CViewLayoutCombo(int tabIndex, QWidget* parent);
};

class CFontEdit final : public QLineEdit {
    Q_OBJECT
public:
    CFontEdit(int tabIndex, KvoHWnd loginWindow, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int tabIndex_;
    KvoHWnd loginWindow_;
};

class CSavePasswordCheck final : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};
