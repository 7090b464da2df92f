#pragma once
// A desktop secret service of the test's own: a private D-Bus session bus and a GNOME keyring
// daemon on it, unlocked with a test password, all kept in a temporary folder and pointed to by
// this process's environment. Or the bus alone, with the desktop's keyring to start on the first
// request but no keyring in it to keep anything, or with no secret service at all. Start it before anything in the process talks to D-Bus. Where the
// programs are missing, start() fails with the reason (the packages are in
// scripts/install-deps.sh): a test that needs the service fails rather than skips.
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kvo::test {

class PrivateSecretService {
public:
    enum class Keyring {
        Unlocked,    // a keyring daemon runs, its login keyring unlocked
        Activatable, // the bus starts the keyring daemon when asked, with no keyring to keep in
        None,        // the bus knows no secret service to start
    };

    ~PrivateSecretService()
    {
        // The bus also starts keyring daemons of its own when a client asks for the secrets
        // service; they outlive the bus and would hold the test runner's output pipe open.
        // Every keyring daemon that runs in this service's runtime folder ends with it.
        stopKeyringDaemons();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.terminate();
            bus_.waitForFinished(5000);
        }
        stopKeyringDaemons();
    }

    // Empty on success, otherwise what went wrong.
    std::string start(Keyring keyring = Keyring::Unlocked)
    {
        for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return std::string(program) + " is not installed (scripts/install-deps.sh)";
        const std::string runtime = dir_.file("run");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.path()));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_.file("data")));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime));
        const std::string socket = dir_.file("bus");
        env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket));

        // A keyring that has to ask for a new keyring's password, without a display, has no
        // prompt to show: it answers with an error at once instead of waiting for a person.
        if (keyring == Keyring::Activatable) {
            env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", std::nullopt));
            env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", std::nullopt));
        }

        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({keyring == Keyring::None ? QStringLiteral("--config-file=") + QString::fromStdString(bareBusConfig(socket))
                                                    : QStringLiteral("--session"),
                           QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--address=unix:path=") + QString::fromStdString(socket)});
        bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus_.start();
        if (!bus_.waitForStarted(10000))
            return "dbus-daemon did not start";
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(socket))
            return "dbus-daemon made no socket";
        if (keyring != Keyring::Unlocked)
            return {};

        // --unlock reads the password from standard input and creates the login keyring with
        // it; the daemon forks and this process returns once it is on the bus.
        QProcess daemon;
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(10000))
            return "gnome-keyring-daemon did not start";
        daemon.write("kavuno-test-password");
        daemon.closeWriteChannel();
        if (!daemon.waitForFinished(20000) || daemon.exitCode() != 0)
            return "gnome-keyring-daemon --unlock failed";
        return {};
    }

    // Locks the login keyring of a started Unlocked service, as the desktop does when the user
    // or a time-out asks it to. Empty on success, otherwise what went wrong.
    static std::string lockKeyring()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000);
        return reply.type() == QDBusMessage::ReplyMessage ? std::string() : reply.errorMessage().toStdString();
    }

private:
    // A session bus's configuration, listening at socket, that names no folder of services to
    // start.
    std::string bareBusConfig(const std::string& socket) const
    {
        const std::string file = dir_.file("bare-bus.conf");
        std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            << " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            << "<busconfig><type>session</type><listen>unix:path=" << socket << "</listen>"
                            << "<auth>EXTERNAL</auth>"
                            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                            << "</busconfig>\n";
        return file;
    }

    // The processes whose environment names this service's runtime folder.
    std::vector<pid_t> keyringDaemons() const
    {
        std::vector<pid_t> found;
        const std::string marker = "XDG_RUNTIME_DIR=" + dir_.file("run");
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream comm(entry.path() / "comm");
            std::string command;
            std::getline(comm, command);
            if (command.rfind("gnome-keyring", 0) != 0)
                continue;
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            std::string variable;
            while (std::getline(environ, variable, '\0'))
                if (variable == marker) {
                    found.push_back(pid_t(std::stol(name)));
                    break;
                }
        }
        return found;
    }

    void stopKeyringDaemons() const
    {
        for (pid_t pid : keyringDaemons())
            ::kill(pid, SIGTERM);
        for (int i = 0; i < 100 && !keyringDaemons().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t pid : keyringDaemons())
            ::kill(pid, SIGKILL);
    }

    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    QProcess bus_;
};

} // namespace kvo::test
