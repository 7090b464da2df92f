#include "kvo/secret_store.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kvo {
namespace {

const QString kService = QStringLiteral("kavuno");
// How long the store's thread is given to return once the application goes.
constexpr unsigned long kThreadStopMs = 500;

// A secret service on the session bus, as the keychain asks it, and a question of its own that
// it answers while it runs: the desktop's common one tells its collections, a KDE wallet whether
// it is enabled. Any program may hold such a name, so the name alone tells nothing.
struct ServiceQuestion {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    const char* arguments[2]; // texts; null where there are fewer
};
constexpr ServiceQuestion kServiceQuestions[] = {
    {"org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
     {"org.freedesktop.Secret.Service", "Collections"}},
    {"org.kde.kwalletd6", "/modules/kwalletd6", "org.kde.KWallet", "isEnabled", {}},
    {"org.kde.kwalletd5", "/modules/kwalletd5", "org.kde.KWallet", "isEnabled", {}},
    {"org.kde.kwalletd", "/modules/kwalletd", "org.kde.KWallet", "isEnabled", {}},
};
// How long the bus and a service are each given to answer.
constexpr int kBusQuestionMs = 1000;

// What a job answered; late when it gave no answer in time (error then untouched). serviceRuns
// tells, for an error, whether a secret service ran on the bus as it answered.
struct Answer {
    QKeychain::Error error = QKeychain::NoBackendAvailable;
    QString errorText;
    QByteArray data;
    bool late = false;
    bool serviceRuns = false;
};

bool answered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// Whether a secret service runs on the session bus now: one holds its name there and answers as
// only such a service does. The keychain reports a bus it cannot reach, a name nobody holds and a
// service's own failure alike, as one "other" error: the bus and the service tell them apart. On
// the store's thread, after an answer that was an error.
bool secretServiceRuns()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    for (const ServiceQuestion& service : kServiceQuestions) {
        QDBusMessage held =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        held << QString::fromLatin1(service.name);
        const QDBusMessage holder = bus.call(held, QDBus::Block, kBusQuestionMs);
        if (!answered(holder) || !holder.arguments().constFirst().toBool())
            continue;
        QDBusMessage question = QDBusMessage::createMethodCall(QString::fromLatin1(service.name), QString::fromLatin1(service.path),
                                                               QString::fromLatin1(service.interface),
                                                               QString::fromLatin1(service.method));
        for (const char* argument : service.arguments)
            if (argument)
                question << QString::fromLatin1(argument);
        // Asked of the program that holds the name now: none is started for the question.
        question.setAutoStartService(false);
        if (answered(bus.call(question, QDBus::Block, kBusQuestionMs)))
            return true;
    }
    return false;
}

// A locked collection or a denied request comes from a service that runs; any other error may
// as well be the bus's word that none does.
bool errorLeavesTheServiceUnknown(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound && error != QKeychain::AccessDenied &&
           error != QKeychain::AccessDeniedByUser;
}

Answer noAnswer()
{
    Answer answer;
    answer.late = true;
    return answer;
}

// A job's answer, handed from the store's thread to the caller that waits for it.
struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool overdue = false; // the caller stopped waiting
    Answer answer;
};

// Jobs whose callers stopped waiting and that have not answered yet. The service takes one job
// at a time, so a later job would only wait behind such a one: it is not asked while any is left.
std::atomic<int> overdueJobs{0};

// The store's own thread. The service answers through the event loop of the thread that started
// the job: each job is started there, and its caller waits without running a loop of its own, so
// nothing else of the caller's thread (sockets, timers, posted work) runs inside the wait.
struct StoreThread {
    std::mutex mutex;
    QThread* thread = nullptr;  // leaked: a QThread destroyed while it runs ends the process
    QObject* context = nullptr; // lives in thread; jobs are started in its turns
    // Jobs to start, handed over under the mutex: the queued call that wakes the thread carries
    // nothing, as what Qt's queue hands between threads is beyond what a race checker sees.
    std::deque<std::pair<std::shared_ptr<Pending>, std::function<QKeychain::Job*()>>> jobs;
};

StoreThread& storeThread()
{
    static auto* instance = new StoreThread;
    return *instance;
}

// Stops the thread as the application goes; whatever still runs there is left to the process's end.
void stopStoreThread()
{
    StoreThread& s = storeThread();
    QThread* thread = nullptr;
    {
        std::lock_guard lock(s.mutex);
        thread = s.thread;
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait(QDeadlineTimer(kThreadStopMs));
}

// The object jobs are started through, its thread running; null where none can run.
QObject* storeContext()
{
    StoreThread& s = storeThread();
    std::lock_guard lock(s.mutex);
    if (!s.thread) {
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("kvo-secrets"));
        s.context = new QObject;
        s.context->moveToThread(s.thread);
    }
    if (!s.thread->isRunning()) {
        s.thread->start();
        qAddPostRoutine(stopStoreThread);
    }
    return s.context;
}

// On the store's thread: starts the jobs handed over; each reports to its caller's Pending.
void startHandedJobs()
{
    StoreThread& s = storeThread();
    for (;;) {
        std::shared_ptr<Pending> pending;
        std::function<QKeychain::Job*()> make;
        {
            std::lock_guard lock(s.mutex);
            if (s.jobs.empty())
                return;
            pending = std::move(s.jobs.front().first);
            make = std::move(s.jobs.front().second);
            s.jobs.pop_front();
        }
        QKeychain::Job* job = make();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* done) {
            Answer answer{done->error(), done->errorString(), {}};
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                answer.data = read->binaryData();
            if (errorLeavesTheServiceUnknown(answer.error))
                answer.serviceRuns = secretServiceRuns();
            std::lock_guard lock(pending->mutex);
            pending->answer = std::move(answer);
            pending->done = true;
            if (pending->overdue)
                overdueJobs.fetch_sub(1);
            pending->answered.notify_all();
        });
        job->start();
    }
}

// Runs the job that make builds (on the store's thread) to its end: its answer, or none
// (NoBackendAvailable) once the bound has passed.
Answer run(std::function<QKeychain::Job*()> make)
{
    // Without an application no loop runs and the job would never report: taking its
    // untouched error code for success would lose the secret.
    if (QCoreApplication::instance() == nullptr)
        return {};
    if (overdueJobs.load() > 0) {
        debugOutput("secret store: an earlier request is still unanswered\n");
        return noAnswer();
    }
    auto pending = std::make_shared<Pending>();
    QObject* context = storeContext();
    {
        std::lock_guard lock(storeThread().mutex);
        storeThread().jobs.emplace_back(pending, std::move(make));
    }
    const bool started = QMetaObject::invokeMethod(context, [] { startHandedJobs(); }, Qt::QueuedConnection);
    if (!started)
        return {};
    // A service that never answers (a prompt nobody can see, a daemon that hangs) must not hold
    // the caller for ever: past the bound the store counts as unavailable. At the program's end
    // the bound is shorter, so that the settings are written within the end's own.
    const std::chrono::milliseconds bound(intervalMs(programEnding() ? kSecretStoreEndWait : kSecretStoreWait));
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_for(lock, bound, [&] { return pending->done; })) {
        pending->overdue = true;
        overdueJobs.fetch_add(1);
        debugOutput("secret store: no answer within %lld ms\n", static_cast<long long>(bound.count()));
        return noAnswer();
    }
    return pending->answer;
}

SecretStore::Result outcome(const Answer& answer)
{
    if (answer.late)
        return SecretStore::Result::NoAnswer;
    switch (answer.error) {
    case QKeychain::NoError:
        return SecretStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Result::NotFound;
    default:
        break;
    }
    // The service's own text names the cause; it never holds the secret.
    debugOutput("secret store: %s\n", answer.errorText.isEmpty() ? "no service" : answer.errorText.toUtf8().constData());
    if (!errorLeavesTheServiceUnknown(answer.error) || answer.serviceRuns)
        return SecretStore::Result::Refused;
    return SecretStore::Result::Unavailable;
}

class DesktopSecretStore final : public SecretStore {
public:
    Result write(const std::string& key, std::string_view secret) override
    {
        const QString name = QString::fromStdString(key);
        const QByteArray data(secret.data(), static_cast<qsizetype>(secret.size()));
        return outcome(run([name, data] {
            auto* job = new QKeychain::WritePasswordJob(kService);
            job->setInsecureFallback(false);
            job->setKey(name);
            job->setBinaryData(data);
            return job;
        }));
    }

    Result read(const std::string& key, std::string& secret) override
    {
        const QString name = QString::fromStdString(key);
        const Answer answer = run([name] {
            auto* job = new QKeychain::ReadPasswordJob(kService);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        });
        const Result result = outcome(answer);
        if (result == Result::Ok)
            secret.assign(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
        return result;
    }

    Result remove(const std::string& key) override
    {
        const QString name = QString::fromStdString(key);
        const Result result = outcome(run([name] {
            auto* job = new QKeychain::DeletePasswordJob(kService);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        }));
        return result == Result::NotFound ? Result::Ok : result;
    }
};

} // namespace

SecretStore::~SecretStore() = default;

SecretStore& desktopSecretStore()
{
    static DesktopSecretStore store;
    return store;
}

} // namespace kvo
