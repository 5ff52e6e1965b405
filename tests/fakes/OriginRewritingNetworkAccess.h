#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

// Network access that sends every request to a stand-in on 127.0.0.1 over
// plain HTTP: only the origin changes, so path, query and headers cross real
// HTTP as the program made them. It keeps the addresses as the program asked
// for them.
class OriginRewritingNetworkAccess final : public QNetworkAccessManager
{
public:
    explicit OriginRewritingNetworkAccess(quint16 port, QObject *parent = nullptr)
        : QNetworkAccessManager(parent)
        , m_port(port)
    {}

    void setPort(quint16 port) { m_port = port; }
    [[nodiscard]] const QList<QUrl> &requested() const { return m_requested; }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        m_requested.append(request.url());
        QUrl local = request.url();
        local.setScheme(QStringLiteral("http"));
        local.setHost(QStringLiteral("127.0.0.1"));
        local.setPort(m_port);
        QNetworkRequest rewritten(request);
        rewritten.setUrl(local);
        return QNetworkAccessManager::createRequest(operation, rewritten, data);
    }

private:
    quint16 m_port;
    QList<QUrl> m_requested;
};
