// The keychain against a secret service started for the test, where none runs, and where one
// never answers.
//
// Each case runs in a process of its own (the test program started again for that case alone):
// the desktop's bus library keeps the first session bus a process reaches, and the store a
// request that service still owes, for the life of the process, so a case that shared a process
// would meet the service of the case before it.
#include "kvo/secret_store.h"

#include "kvo/clock.h"
#include "kvo/program_end.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/secret_service.h"
#include "kvo/testing/silent_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>


namespace kvo {
namespace {

using Result = SecretStore::Result;

const char* nameOf(Result result)
{
    switch (result) {
    case Result::Ok:
        return "Ok";
    case Result::NotFound:
        return "NotFound";
    case Result::Unavailable:
        return "Unavailable";
    case Result::Refused:
        return "Refused";
    case Result::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

// What a case found wrong, one line each; empty when everything held.
class Findings {
public:
    void expect(bool held, const std::string& what)
    {
        if (!held)
            text_ += what + "\n";
    }
    void expectResult(Result got, Result expected, const std::string& what)
    {
        expect(got == expected, what + ": " + nameOf(got) + ", not " + nameOf(expected));
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs the case in a process of its own; the test fails with what the case found, or with what
// a guard (below) found still waiting.
void inAProcessOfItsOwn(const std::function<void(Findings&)>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Findings findings;
            check(findings);
            std::fputs(findings.text().c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(findings.text().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A bound for the store that no case lives through: a call that answers has not waited for it.
constexpr uint32_t kBoundNeverReachedMs = 3600 * 1000;

// While it lives, ends the case's process, saying what still waits, once kGuardMs have passed
// (long before kBoundNeverReachedMs would): a call that waits for that bound fails its case
// instead of holding the test program for an hour.
class Guard {
public:
    explicit Guard(std::string what) : what_(std::move(what)), thread_([this] { watch(); }) {}
    ~Guard()
    {
        {
            std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        dismissal_.notify_all();
        thread_.join();
    }

private:
    static constexpr std::chrono::milliseconds kGuardMs{60 * 1000};
    void watch()
    {
        std::unique_lock lock(mutex_);
        if (dismissal_.wait_for(lock, kGuardMs, [this] { return dismissed_; }))
            return;
        const std::string line = what_ + " still waits after " + std::to_string(kGuardMs.count()) + " ms\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable dismissal_;
    bool dismissed_ = false;
    std::thread thread_;
};

// A session bus's end ends the processes on it with SIGTERM (the desktop's bus library closes
// them with it, as a desktop session's end does), and the store's thread hears of it as soon as
// the test's own bus goes: here that end is the test's, not the process's.
void outliveTheBus() { std::signal(SIGTERM, SIG_IGN); }

// Runs the case in a process of its own against a private secret service, which it starts
// through QProcess on the thread that then calls the store. The thread checker leaves out what
// it misreads after that start by this function's name (scripts/tsan.supp).
void inAProcessWithAServiceStartedThroughQProcess(
    const std::function<void(Findings&)>& check,
    test::PrivateSecretService::Keyring keyring = test::PrivateSecretService::Keyring::Unlocked)
{
    inAProcessOfItsOwn([&check, keyring](Findings& f) {
        outliveTheBus();
        test::PrivateSecretService service;
        const std::string problem = service.start(keyring);
        f.expect(problem.empty(), "no private secret service: " + problem);
        if (problem.empty())
            check(f);
    });
}

// Work queued on the calling thread before a call to the store: whether it ran during the call
// tells whether the call ran an event loop there.
class QueuedWork {
public:
    QueuedWork()
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [ran = ran_] { *ran = true; }, Qt::QueuedConnection);
    }
    bool ran() const { return *ran_; }

private:
    std::shared_ptr<bool> ran_ = std::make_shared<bool>(false);
};

TEST(SecretStore, KeepsReplacesAndRemovesSecretsInTheDesktopService)
{
    inAProcessWithAServiceStartedThroughQProcess([](Findings& f) {
        SecretStore& store = desktopSecretStore();

        std::string secret = "untouched";
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::NotFound, "read of nothing");
        f.expect(secret == "untouched", "a read of nothing changed the secret");
        f.expectResult(store.write("server/alice@127.0.0.1", std::string("s3cret\0with nul", 15)), Result::Ok,
                       "first write");
        f.expectResult(store.write("server/bob@127.0.0.1", "other"), Result::Ok, "write of another key");
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::Ok, "read");
        f.expect(secret == std::string("s3cret\0with nul", 15), "read back other than written");

        f.expectResult(store.write("server/alice@127.0.0.1", "changed"), Result::Ok, "second write");
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::Ok, "read after the second write");
        f.expect(secret == "changed", "the second write did not replace the first");

        f.expectResult(store.remove("server/alice@127.0.0.1"), Result::Ok, "remove");
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::NotFound, "read after remove");
        f.expectResult(store.remove("server/alice@127.0.0.1"), Result::Ok, "remove of nothing");
        f.expectResult(store.read("server/bob@127.0.0.1", secret), Result::Ok, "read of the other key");
        f.expect(secret == "other", "the other key's secret changed");
    });
}

TEST(SecretStore, WithoutAServiceEveryCallSaysSo)
{
    inAProcessOfItsOwn([](Findings& f) {
        test::TempDir dir;
        // A session bus that does not exist: what a machine without a desktop session has.
        test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
        SecretStore& store = desktopSecretStore();
        std::string secret = "untouched";
        f.expectResult(store.write("server/alice@127.0.0.1", "s3cret"), Result::Unavailable, "write");
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::Unavailable, "read");
        f.expect(secret == "untouched", "a read that failed changed the secret");
        f.expectResult(store.remove("server/alice@127.0.0.1"), Result::Unavailable, "remove");
    });
}

// A service that runs but does not keep the secret, its keyring locked or none there to keep it
// in, is told as one that refused, not as one that does not run; a bus on which no secret service
// runs, or can be started, is told as none, though another program holds a secret service's name
// there (any program may take a wallet's name).
TEST(SecretStore, TellsAServiceThatRefusesFromNoneRunning)
{
    using Keyring = test::PrivateSecretService::Keyring;
    const struct Case {
        const char* what;
        Keyring keyring;
        bool lock;
        const char* nameHeld; // by a program that is no secret service; none when null
        Result expected;
    } cases[] = {
        {"a locked keyring", Keyring::Unlocked, true, nullptr, Result::Refused},
        {"no keyring to keep in", Keyring::Activatable, false, nullptr, Result::Refused},
        {"no service on the bus", Keyring::None, false, nullptr, Result::Unavailable},
        {"a wallet's name held, no service", Keyring::None, false, "org.kde.kwalletd5", Result::Unavailable},
        {"the secret service's name held, no service", Keyring::None, false, "org.freedesktop.secrets",
         Result::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inAProcessWithAServiceStartedThroughQProcess(
            [&c](Findings& f) {
                if (c.lock) {
                    const std::string problem = test::PrivateSecretService::lockKeyring();
                    f.expect(problem.empty(), "the keyring was not locked: " + problem);
                }
                // On a connection of its own, as another program's, which answers nothing a
                // secret service would.
                if (c.nameHeld) {
                    QDBusConnection holder =
                        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("name-holder"));
                    f.expect(holder.registerService(QString::fromLatin1(c.nameHeld)),
                             std::string("the name was not taken: ") + holder.lastError().message().toStdString());
                }
                const Guard guard(std::string("a write to ") + c.what);
                f.expectResult(desktopSecretStore().write("server/alice@127.0.0.1", "s3cret"), c.expected, c.what);
            },
            c.keyring);
    }
}

// The service answers through an event loop, but not the caller's: nothing else queued on the
// caller's thread (a socket's notice, a timer, posted work) runs inside a call to the store.
TEST(SecretStore, RunsNoEventLoopOnTheCallersThread)
{
    inAProcessWithAServiceStartedThroughQProcess([](Findings& f) {
        SecretStore& store = desktopSecretStore();
        std::string secret;
        struct Call {
            const char* what;
            std::function<Result()> call;
            Result expected;
        };
        const Call calls[] = {
            {"write", [&] { return store.write("server/carol@127.0.0.1", "s3cret"); }, Result::Ok},
            {"read", [&] { return store.read("server/carol@127.0.0.1", secret); }, Result::Ok},
            {"remove", [&] { return store.remove("server/carol@127.0.0.1"); }, Result::Ok},
            {"read of nothing", [&] { return store.read("server/carol@127.0.0.1", secret); }, Result::NotFound},
        };
        for (const Call& c : calls) {
            QueuedWork queued;
            f.expectResult(c.call(), c.expected, c.what);
            f.expect(!queued.ran(), std::string(c.what) + ": the call ran the caller's event loop");
            QCoreApplication::processEvents();
            f.expect(queued.ran(), std::string(c.what) + ": the queued work never ran");
        }
    });
}

// A service that never answers holds the first caller until the bound, and no later call waits
// behind the request it owes: with a bound no call lives through, each answers that none came,
// without running the caller's event loop.
TEST(SecretStore, AServiceThatNeverAnswersHoldsOnlyTheFirstCall)
{
    inAProcessOfItsOwn([](Findings& f) {
        test::TempDir dir;
        test::SilentBus bus(dir.file("silent-bus"));
        f.expect(bus.listening(), "the silent bus does not listen");
        test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        SecretStore& store = desktopSecretStore();
        std::string secret = "untouched";
        QueuedWork queued;
        setIntervalOverride(kSecretStoreWait.name, 200);
        f.expectResult(store.write("server/alice@127.0.0.1", "s3cret"), Result::NoAnswer, "the first call");

        setIntervalOverride(kSecretStoreWait.name, kBoundNeverReachedMs);
        const Guard guard("a call while an answer is owed");
        f.expectResult(store.read("server/alice@127.0.0.1", secret), Result::NoAnswer, "a read while owed");
        f.expect(secret == "untouched", "a read that got no answer changed the secret");
        f.expectResult(store.write("server/alice@127.0.0.1", "s3cret"), Result::NoAnswer, "a write while owed");
        f.expectResult(store.remove("server/alice@127.0.0.1"), Result::NoAnswer, "a removal while owed");
        f.expect(!queued.ran(), "a call ran the caller's event loop");
    });
}

// Once the program is ending, a call waits for the service only as long as the end's bound, not
// the ordinary one: the settings are written within the end's own bound.
TEST(SecretStore, AtTheProgramsEndACallWaitsOnlyTheEndsBound)
{
    inAProcessOfItsOwn([](Findings& f) {
        test::TempDir dir;
        test::SilentBus bus(dir.file("silent-bus"));
        f.expect(bus.listening(), "the silent bus does not listen");
        test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        setIntervalOverride(kSecretStoreWait.name, kBoundNeverReachedMs);
        beginProgramEnd();
        const Guard guard("a write at the program's end");
        f.expectResult(desktopSecretStore().write("server/alice@127.0.0.1", "s3cret"), Result::NoAnswer,
                       "a write at the end");
    });
}

} // namespace
} // namespace kvo
