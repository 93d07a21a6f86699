/*
 * Runs HTTP requests on one private Qt thread and reports each outcome through callbacks on that
 * thread. send() only queues a call to the context object living there; Impl::start() then issues
 * the request and connects the handlers that watch its size and build the response. The
 * constructor waits until the network manager exists, so send() can rely on it, and the destructor
 * takes things down in the reverse direction. Failures reach the caller as an error kind and text
 * in the response, not as exceptions.
 */
#include "cloud/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace dravik {

// Lowers both names before comparing. If a header was received more than once, the first one wins.
std::string HttpResponse::header(const std::string& name) const {
    const QByteArray wanted = QByteArray::fromStdString(name).toLower();
    for (const auto& [k, v] : headers)
        if (QByteArray::fromStdString(k).toLower() == wanted) return v;
    return {};
}

// `manager` is created, used and deleted only on `thread`. Both raw pointers are owned here and
// freed by ~HttpClient.
struct HttpClient::Impl {
    QThread thread;
    QObject* context = nullptr;  // lives on `thread`
    QNetworkAccessManager* manager = nullptr;

    void start(HttpRequest request, Done done, Progress progress);
};

namespace {

HttpErrorKind kind_of(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return HttpErrorKind::refused;
        case QNetworkReply::HostNotFoundError:
            return HttpErrorKind::host_not_found;
        case QNetworkReply::TimeoutError:
        // Qt reports a transfer timeout as a cancelled operation. The size limit's abort() is
        // cancelled too, but the finished handler deals with that case before it asks for a kind.
        case QNetworkReply::OperationCanceledError:
            return HttpErrorKind::timeout;
        default:
            return HttpErrorKind::other;
    }
}

}  // namespace

void HttpClient::Impl::start(HttpRequest request, Done done, Progress progress) {
    QNetworkRequest qrequest{QUrl(QString::fromStdString(request.url))};
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    qrequest.setTransferTimeout(request.timeout_ms);
    for (const auto& [k, v] : request.headers)
        qrequest.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    const QByteArray body = QByteArray::fromStdString(request.body);
    // Only a GET without a body takes the plain call; a GET that carries one has to go through
    // sendCustomRequest to have it sent.
    QNetworkReply* reply =
        request.body.empty() && request.method == "GET"
            ? manager->get(qrequest)
            : manager->sendCustomRequest(qrequest, QByteArray::fromStdString(request.method), body);
    // Shared by two handlers that run after start() has returned, so a local variable would be
    // gone by then.
    auto too_large = std::make_shared<bool>(false);
    const std::int64_t limit = request.max_body_bytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, too_large, limit, progress](qint64 received, qint64 total) {
                         // Qt gives a total of -1 when the length is unknown, and then only the
                         // received count can trip this. With a 32 MiB limit, an announced 40 MiB
                         // is aborted before it is downloaded in full.
                         if (received > limit || total > limit) {
                             *too_large = true;
                             // abort() emits finished, whose handler reads the flag, so the flag
                             // must be set first.
                             reply->abort();
                             return;
                         }
                         if (progress) progress(received, total);
                     });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, too_large, limit, done = std::move(done)] {
            // The reply is still emitting its signal here, so it may only be deleted later, from
            // the event loop.
            reply->deleteLater();
            HttpResponse response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (*too_large) {
                response.status = status.isValid() ? status.toInt() : 0;
                response.error_kind = HttpErrorKind::too_large;
                response.error =
                    "answer larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
                done(std::move(response));
                return;
            }
            // A connection lost or timed out after the status line is no answer
            // either: the body is cut short. (Errors from 200 on are HTTP
            // statuses Qt names, answered in full.)
            const auto error = reply->error();
            // A 404 carries Qt error 203 and passes as an answer with its body. A connection
            // closed half-way carries error 2 and fails, even if status 200 had already arrived.
            const bool transport_failed =
                error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
            if (!status.isValid() || status.toInt() <= 0 || transport_failed) {
                response.error_kind = kind_of(reply->error());
                response.error = reply->errorString().toStdString();
                if (response.error_kind == HttpErrorKind::timeout)
                    response.error = "no answer in time: " + response.error;
                done(std::move(response));
                return;
            }
            response.status = status.toInt();
            for (const auto& pair : reply->rawHeaderPairs())
                response.headers.emplace_back(pair.first.toStdString(), pair.second.toStdString());
            const QByteArray data = reply->readAll();
            // Measures the bytes actually read, in case no progress signal had shown the excess.
            // Status and headers are kept and the body stays empty.
            if (data.size() > limit) {
                response.error_kind = HttpErrorKind::too_large;
                response.error =
                    "answer larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
            } else {
                response.body = data.toStdString();
            }
            done(std::move(response));
        });
}

// A QObject belongs to the thread that creates it, so the manager is made by a call run on the
// worker. Blocking ensures that the pointer is set before the constructor returns.
HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    impl_->thread.setObjectName(QStringLiteral("HttpClient"));
    impl_->thread.start();
    impl_->context = new QObject;
    impl_->context->moveToThread(&impl_->thread);
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context, [impl] { impl->manager = new QNetworkAccessManager; },
        Qt::BlockingQueuedConnection);
}

// The manager must go while its thread still runs; the context can be deleted from here only once
// that thread has ended. This must not run on the HTTP thread itself, where the blocking call
// would wait for itself.
HttpClient::~HttpClient() {
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context,
        [impl] {
            delete impl->manager;
            impl->manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    impl->thread.quit();
    impl->thread.wait();
    delete impl->context;
}

HttpClient& HttpClient::instance() {
    static HttpClient client;
    return client;
}

// Queued even when called from a callback on the HTTP thread, so the request never starts inside
// send(). The lambda is mutable so that its captures can be moved on.
void HttpClient::send(HttpRequest request, Done done, Progress progress) {
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->context,
        [impl, request = std::move(request), done = std::move(done),
         progress = std::move(progress)]() mutable {
            impl->start(std::move(request), std::move(done), std::move(progress));
        },
        Qt::QueuedConnection);
}

}  // namespace dravik
