// The keychain against a secret service started for the test, and where none runs.
#include "kvo/secret_store.h"

#include "kvo/clock.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/secret_service.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvo {
namespace {

using Result = SecretStore::Result;

// A session bus's end ends the processes on it with SIGTERM (the desktop's bus library closes
// them with it, as a desktop session's end does), and the store's thread hears of it as soon as
// the test's own bus goes: here that end is the test's, not the process's.
void outliveTheBus() { std::signal(SIGTERM, SIG_IGN); }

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

// A session bus that takes connections and never says a word: a service that hangs.
class SilentBus {
public:
    explicit SilentBus(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentBus()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

TEST(SecretStore, KeepsReplacesAndRemovesSecretsInTheDesktopService)
{
    outliveTheBus();
    test::PrivateSecretService service;
    const std::string problem = service.start();
    ASSERT_EQ(problem, "");
    SecretStore& store = desktopSecretStore();

    std::string secret = "untouched";
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::NotFound);
    EXPECT_EQ(secret, "untouched");
    ASSERT_EQ(store.write("server/alice@127.0.0.1", std::string("s3cret\0with nul", 15)), Result::Ok);
    ASSERT_EQ(store.write("server/bob@127.0.0.1", "other"), Result::Ok);
    ASSERT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, std::string("s3cret\0with nul", 15));

    ASSERT_EQ(store.write("server/alice@127.0.0.1", "changed"), Result::Ok);
    ASSERT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, "changed");

    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Ok);
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::NotFound);
    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Ok);
    ASSERT_EQ(store.read("server/bob@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, "other");
}

TEST(SecretStore, WithoutAServiceEveryCallSaysSo)
{
    test::TempDir dir;
    // A session bus that does not exist: what a machine without a desktop session has.
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
    SecretStore& store = desktopSecretStore();
    std::string secret = "untouched";
    EXPECT_EQ(store.write("server/alice@127.0.0.1", "s3cret"), Result::Unavailable);
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Unavailable);
    EXPECT_EQ(secret, "untouched");
    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Unavailable);
}

// The service answers through an event loop, but not the caller's: nothing else queued on the
// caller's thread (a socket's notice, a timer, posted work) runs inside a call to the store.
TEST(SecretStore, RunsNoEventLoopOnTheCallersThread)
{
    outliveTheBus();
    test::PrivateSecretService service;
    ASSERT_EQ(service.start(), "");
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
        SCOPED_TRACE(c.what);
        QueuedWork queued;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_FALSE(queued.ran()) << "the call ran the caller's event loop";
        QCoreApplication::processEvents();
        EXPECT_TRUE(queued.ran());
    }
}

// A service that never answers holds the caller only as long as the bound, and later calls do
// not queue behind the request it owes: they answer at once that no service answers.
TEST(SecretStore, AServiceThatNeverAnswersCountsAsNone)
{
    test::TempDir dir;
    SilentBus bus(dir.file("silent-bus"));
    ASSERT_TRUE(bus.listening());
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("silent-bus"));
    setIntervalOverride(kSecretStoreWait.name, 200);
    SecretStore& store = desktopSecretStore();
    std::string secret = "untouched";
    QueuedWork queued;
    EXPECT_EQ(store.write("server/alice@127.0.0.1", "s3cret"), Result::Unavailable);
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Unavailable);
    EXPECT_EQ(secret, "untouched");
    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Unavailable);
    EXPECT_FALSE(queued.ran()) << "a call ran the caller's event loop";
    clearIntervalOverrides();
}

} // namespace
} // namespace kvo
