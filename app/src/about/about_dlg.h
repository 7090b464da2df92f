#pragma once
// The about box that the main panel's "About..." command opens, modal.
// Owner thread: the user-interface thread.
#include <QDialog>

namespace kvo::app {

constexpr const char* kProductVersion = "3.50";

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Runs the box modally and returns when it closes.
void OnAppAbout(QWidget* parent);

} // namespace kvo::app
