// The way into a room as a user walks it: the login window, the announcement, the community's
// room lists; and what the main panel shows of the room: each slot's peer, alias and picture.
#include "control.h"

#include "kvo/peer_records.h"
#include "kvoCKernel.h"
#include "kvoComm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <chrono>
#include <thread>

namespace kvo::control {
namespace {

constexpr int kRemotePaneBaseId = 90002;

bool setField(QWidget* window, const QString& name, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(findChild(window, "CFontEdit", name));
    if (!edit)
        return false;
    edit->clear();
    typeText(edit, text);
    return true;
}

// {"user", "password", "alias", "layout"}: fills the login window as a user types and presses
// Enter in the password box.
QJsonObject login(const QJsonObject& a)
{
    QWidget* window = findWidget("CLoginWnd");
    if (!window)
        return failure("no login window");
    if (!setField(window, "userId", a.value("user").toString()) ||
        !setField(window, "password", a.value("password").toString()))
        return failure("the login window has no user or password box");
    if (a.contains("alias"))
        setField(window, "alias", a.value("alias").toString());
    if (a.contains("layout")) {
        auto* layouts = qobject_cast<QComboBox*>(findChild(window, "CViewLayoutCombo", "layoutList"));
        if (!layouts)
            return failure("the login window has no layout list");
        layouts->setCurrentIndex(a.value("layout").toInt());
    }
    pressKey(findChild(window, "CFontEdit", "password"), Qt::Key_Return);
    return success();
}

QJsonObject closeAnnouncement(const QJsonObject&)
{
    QWidget* window = findWidget("CAnnounceWnd");
    if (!window)
        return failure("no announcement");
    QWidget* button = findChild(window, "CAnnounceButton");
    if (!button)
        return failure("the announcement has no button");
    click(button);
    return success();
}

// The notice that every login brings up over the main panel, and the audio setting window that
// follows it, closed as a user reads them: the notice's OK button, then the window's close box.
// Answers what it closed ("notice", "audio" or "" when neither was open); a scenario repeats it
// until the notice was closed and nothing more is open.
QJsonObject closeThresholdNotice(const QJsonObject&)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || !box->text().startsWith(QStringLiteral("Welcome to the new world of kavuno")))
            continue;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (!ok)
            return failure("the notice has no OK button");
        // The notice's own loop ends once this answer has gone out.
        soon(ok, [ok = QPointer<QAbstractButton>(ok)] {
            if (ok)
                ok->click();
        });
        return success({{"closed", "notice"}});
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) && widget->isVisible() && widget->windowTitle() == QStringLiteral("Audio setting")) {
            widget->close();
            return success({{"closed", "audio"}});
        }
    }
    return success({{"closed", ""}});
}

// {"text"}: the row of a community list whose first cells begin with text, entered as a user
// does with the Return key.
QJsonObject enterRow(const QJsonObject& a)
{
    const QString text = a.value("text").toString();
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* tree = qobject_cast<QTreeWidget*>(widget);
        if (!tree || !tree->isVisible())
            continue;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            for (int c = 0; c < item->columnCount(); ++c)
                if (item->text(c).startsWith(text)) {
                    tree->setCurrentItem(item);
                    pressKey(tree, Qt::Key_Return);
                    return success();
                }
        }
    }
    return failure("no row " + text);
}

QJsonObject status(const QJsonObject&)
{
    char alias[KVO_ALIAS_SIZE] = {};
    BvCKernel_TextGetMyAlias(alias);
    return success({{"comm", BvComm_GetCurStatus()},
                    {"alias", QString::fromUtf8(alias)},
                    {"login", findWidget("CLoginWnd") != nullptr},
                    {"announcement", findWidget("CAnnounceWnd") != nullptr},
                    {"panel", findWidget("CMainPanelWnd") != nullptr},
                    {"windows", visibleWindows()}});
}

// Each slot as the kernel knows it (with the address it knows the peer at) and as its pane shows it.
QJsonObject panes(const QJsonObject&)
{
    RemoteClientStatusTable table{};
    BvCKernel_GetCurRmtClntCnctStatus(&table);
    QJsonArray paneList;
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
        const RemoteClientStatus& s = table.slot[slot];
        char alias[KVO_ALIAS_SIZE] = {};
        BvCKernel_GetRemoteClientUserAlias(slot, alias);
        QWidget* pane = findWidget("CRemoteVideoWnd", QString::number(kRemotePaneBaseId + slot), false);
        const Picture picture = pictureOf(pane && pane->isVisible() ? pane : nullptr);
        paneList.append(QJsonObject{{"slot", slot},
                                 {"connected", s.connected != 0},
                                 {"userId", QString::fromUtf8(s.userId, qstrnlen(s.userId, sizeof s.userId))},
                                 {"ip", QString::fromUtf8(s.ipAddress, qstrnlen(s.ipAddress, sizeof s.ipAddress))},
                                 {"alias", QString::fromUtf8(alias)},
                                 {"paneVisible", pane && pane->isVisible()},
                                 {"picture", QString::number(picture.hash, 16)},
                                 {"colours", picture.colours}});
    }
    return success({{"slots", paneList}});
}

// The kernel's slots looked at every 10 ms from "peers.watch" on: each time a slot's connection
// comes, goes or changes hands, the change, so that a scenario sees a connection that broke even
// when it was made again before its next look.
class PeerWatch : public QObject {
public:
    PeerWatch() : QObject(QCoreApplication::instance())
    {
        clock_.start();
        look();
        changes_ = {};
        timer_.callOnTimeout(this, [this] { look(); });
        timer_.start(10);
    }
    QJsonArray changes() const { return changes_; }

private:
    void look()
    {
        RemoteClientStatusTable table{};
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
            const RemoteClientStatus& s = table.slot[slot];
            const bool connected = s.connected != 0;
            const QString user = connected ? QString::fromUtf8(s.userId, qstrnlen(s.userId, sizeof s.userId)) : QString();
            if (connected == connected_[slot] && user == users_[slot])
                continue;
            connected_[slot] = connected;
            users_[slot] = user;
            changes_.append(QJsonObject{{"slot", slot}, {"connected", connected}, {"userId", user},
                                        {"ms", static_cast<qint64>(clock_.elapsed())}});
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    bool connected_[MAX_REMOTE_CLIENTS] = {};
    QString users_[MAX_REMOTE_CLIENTS];
    QJsonArray changes_;
};

QPointer<PeerWatch> peerWatch;

// Begins (again) to watch the slots' connections; "peers.changes" answers what changed since.
QJsonObject watchPeers(const QJsonObject&)
{
    delete peerWatch.data();
    peerWatch = new PeerWatch;
    return success();
}

// {"changes": [{"slot", "connected", "userId", "ms"}...]}: every change of a slot's connection
// since "peers.watch", ms after it.
QJsonObject peerChanges(const QJsonObject&)
{
    if (!peerWatch)
        return failure("the peers are not watched");
    return success({{"changes", peerWatch->changes()}});
}

// {"on"}: the kernel answers connection requests by itself, or asks the user, as the community
// library's export sets it.
QJsonObject setAutoAnswer(const QJsonObject& a)
{
    BvComm_SetAutoAnswer(a.value("on").toBool() ? 1 : 0);
    return success();
}

// {"class", "name", "path"}: the window's picture as it is drawn now, saved as a PNG.
QJsonObject grab(const QJsonObject& a)
{
    QWidget* widget = findWidget(a.value("class").toString(), a.value("name").toString());
    if (!widget)
        return failure("no window " + a.value("class").toString());
    if (!widget->grab().save(a.value("path").toString()))
        return failure("cannot write " + a.value("path").toString());
    return success();
}

// {"ms"}: the user-interface thread held that long, as a long task on it holds it; the one
// command that blocks. Says {"event": "holding"} as the hold begins; the answer comes when it
// ends, if the program is still there.
QJsonObject hold(const QJsonObject& a)
{
    printLine({{"event", "holding"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(a.value("ms").toInt()));
    return success();
}

QJsonObject rectOf(const QRect& r) { return {{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}}; }

// Where the program's visible windows stand on the screen, and the video panes inside the main
// panel, in screen coordinates.
QJsonObject placement(const QJsonObject&)
{
    QJsonArray windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        QJsonObject window = rectOf(widget->frameGeometry());
        window.insert("class", programClassName(widget));
        windows.append(window);
    }
    QJsonArray panes;
    for (QWidget* pane : QApplication::allWidgets()) {
        const QString name = shortClassName(pane);
        if (pane->window()->isVisible() && (name == "CRemoteVideoWnd" || name == "CLocalVideoWnd")) {
            QJsonObject at = rectOf(QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()));
            at.insert("visible", pane->isVisible());
            panes.append(at);
        }
    }
    return success({{"windows", windows}, {"panes", panes}});
}

// {"class", "x", "y"}: the window moved there, as a user drags it. The class is the one
// "placement" reports.
QJsonObject moveWindow(const QJsonObject& a)
{
    QWidget* widget = findWidget(a.value("class").toString());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!widget && top->isVisible() && programClassName(top) == a.value("class").toString())
            widget = top;
    if (!widget)
        return failure("no window " + a.value("class").toString());
    widget->move(a.value("x").toInt(), a.value("y").toInt());
    return success();
}

// {"path"}: a picture of the screen as the program's windows cover it (in the order the
// application lists them), saved as a PNG.
QJsonObject screen(const QJsonObject& a)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    QImage picture(primary ? primary->geometry().size() : QSize(1024, 768), QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x40, 0x50));
    QPainter painter(&picture);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            painter.drawPixmap(widget->geometry().topLeft(), widget->grab());
    painter.end();
    if (!picture.save(a.value("path").toString()))
        return failure("cannot write " + a.value("path").toString());
    return success();
}

const CommandRegistration registrations[] = {
    {"grab", grab},
    {"hold", hold},
    {"placement", placement},
    {"window.move", moveWindow},
    {"screen", screen},
    {"login", login},
    {"announcement.close", closeAnnouncement},
    {"notice.close", closeThresholdNotice},
    {"list.enter", enterRow},
    {"status", status},
    {"panes", panes},
    {"peers.watch", watchPeers},
    {"peers.changes", peerChanges},
    {"peer.autoanswer", setAutoAnswer},
};

} // namespace
} // namespace kvo::control
