#include "kvo/secret_store.h"

#include "kvo/debug.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace kvo {
namespace {

const QString kService = QStringLiteral("kavuno");
constexpr int kJobBoundMs = 20000;

// Runs a job to its end; its error code.
QKeychain::Error run(QKeychain::Job& job)
{
    // Without an application no loop runs and the job would never report: taking its
    // untouched error code for success would lose the secret.
    if (QCoreApplication::instance() == nullptr)
        return QKeychain::NoBackendAvailable;
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // A service that never answers (a prompt nobody can see, a daemon that hangs) must not hold
    // the caller's thread for ever: past the bound the store counts as unavailable.
    QTimer::singleShot(kJobBoundMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished ? job.error() : QKeychain::NoBackendAvailable;
}

SecretStore::Result outcome(QKeychain::Job& job, QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Result::NotFound;
    default:
        // The service's own text names the cause; it never holds the secret.
        debugOutput("secret store: %s\n", job.errorString().isEmpty() ? "no service" : job.errorString().toUtf8().constData());
        return SecretStore::Result::Unavailable;
    }
}

class DesktopSecretStore final : public SecretStore {
public:
    Result write(const std::string& key, std::string_view secret) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(key));
        job.setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
        return outcome(job, run(job));
    }

    Result read(const std::string& key, std::string& secret) override
    {
        QKeychain::ReadPasswordJob job(kService);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(key));
        const Result result = outcome(job, run(job));
        if (result == Result::Ok) {
            const QByteArray data = job.binaryData();
            secret.assign(data.constData(), static_cast<std::size_t>(data.size()));
        }
        return result;
    }

    Result remove(const std::string& key) override
    {
        QKeychain::DeletePasswordJob job(kService);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(key));
        const Result result = outcome(job, run(job));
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
