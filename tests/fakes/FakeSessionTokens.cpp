#include "fakes/FakeSessionTokens.h"

#include <QPointer>
#include <QUuid>

#include <QCoroTimer>

#include <stdexcept>

FakeSessionTokens::FakeSessionTokens(QObject *parent)
    : QObject(parent)
{}

QCoro::Task<QString> FakeSessionTokens::getFreshJWT()
{
    QPointer<FakeSessionTokens> self(this);
    if (m_delay.count() > 0) {
        co_await QCoro::sleepFor(m_delay);
        if (!self) {
            throw std::runtime_error("token source gone");
        }
    }
    ++m_fetchCount;
    Q_EMIT fetched();
    if (!m_signedIn) {
        throw NotSignedInError();
    }
    if (m_failing) {
        throw std::runtime_error("identity service unreachable");
    }
    if (m_token.isEmpty()) {
        m_token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.secret-%1-%2.sig")
                      .arg(m_issued.size() + 1)
                      .arg(QUuid::createUuid().toString(QUuid::Id128));
        m_issued.append(m_token);
    }
    co_return QString(m_token); // a copy: QCoro 0.8 moves from an lvalue it returns
}

void FakeSessionTokens::invalidateCachedJWT()
{
    ++m_invalidateCount;
    m_token.clear();
}
