#pragma once
// The list of short messages waiting to be read: one line per message (sender and date), "Open"
// shows the chosen one in a read window while fewer than the most read windows are open, and a
// line says how many older messages were dropped. Owner: the user-interface thread; made, kept
// current and destroyed by the manager window.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace kvo::acsry {

class CAcsryMngrWnd;
struct PushedMessage;

class WaitingMessagesDialog : public QDialog {
public:
    explicit WaitingMessagesDialog(CAcsryMngrWnd& manager);

    // The list changed at its end (one added) or at its front (the oldest dropped).
    void appended(const PushedMessage& message);
    void droppedOldest(std::size_t droppedSoFar);
    void removed(int row);
    // Whether another read window may open now.
    void setCanOpen(bool canOpen);

    QListWidget* list() const { return list_; }
    QString droppedLine() const;
    void onOpen();

private:
    CAcsryMngrWnd& manager_;
    QListWidget* list_ = nullptr;
    QLabel* dropped_ = nullptr;
    QLabel* full_ = nullptr;
    QPushButton* open_ = nullptr;
};

} // namespace kvo::acsry
