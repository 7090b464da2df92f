/*
 * Downloads a URL into a file through a local event loop that runs until the reply finishes. The
 * file is created before the address is checked, so each failure path closes and removes it.
 * Success needs no network error, status 200, a byte count matching any announced length, and
 * writes that all succeeded.
 */
#include "updater/http_download.h"

#include "kvo/debug.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kvo::app {
namespace {

// A server that stops sending for this long ends the download.
constexpr int kTransferTimeoutMs = 60000;

} // namespace

int downloadUrlToFile(const std::string& url, const std::string& path)
{
    const QString target = QString::fromStdString(path);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        debugOutput("download: cannot create %s\n", path.c_str());
        return 0;
    }
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != "http" && address.scheme() != "https")) {
        file.close();
        file.remove();
        debugOutput("download: not a web address\n");
        return 0;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    bool writeFailed = false;
    qint64 received = 0;
    // Counts every received byte, even of a non-200 answer, so the length check sees the whole
    // body. A short write aborts the reply, which ends the loop early.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // Only the body of a successful answer goes into the file.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Skips the loop when the reply is already finished, since no later finished signal would come
    // to quit it.
    if (!reply->isFinished())
        loop.exec();
    // Data still buffered after the last readyRead is counted and written here.
    const QByteArray rest = reply->readAll();
    received += rest.size();
    if (!rest.isEmpty() && !writeFailed && file.write(rest) != rest.size())
        writeFailed = true;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // Without a Content-Length header any amount counts as complete. An announced 1000 with 900
    // received fails.
    const bool complete = !announced.isValid() || announced.toLongLong() == received;
    const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && complete && !writeFailed;
    reply->deleteLater();
    // The flush runs after ok is computed, so a failed flush still fails the download through
    // writeFailed.
    if (!file.flush())
        writeFailed = true;
    file.close();
    if (!ok || writeFailed) {
        debugOutput("download: failed (status %d, %lld bytes)\n", status, static_cast<long long>(received));
        file.remove();
        return 0;
    }
    return 1;
}

} // namespace kvo::app
