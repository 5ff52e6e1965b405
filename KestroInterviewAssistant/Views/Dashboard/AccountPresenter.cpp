#include "Views/Dashboard/AccountPresenter.h"

#include "Utilities/ErrorText.h"

AccountPresenter::AccountPresenter(QObject *parent)
    : Presenter(parent)
{}

void AccountPresenter::setAuth(ClerkAuthService *auth)
{
    m_auth = auth;
    watch({follow(auth, &ClerkAuthService::stateChanged)});
}

QString AccountPresenter::email() const
{
    return m_auth && m_auth->isSignedIn() ? m_auth->email() : QString(QChar(0x2014));
}

QVariant AccountPresenter::errorMessage() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

void AccountPresenter::signOut()
{
    if (!m_isSigningOut) {
        (void)run(this);
    }
}

QCoro::Task<> AccountPresenter::run(QPointer<AccountPresenter> self)
{
    if (!self || !self->m_auth) {
        co_return;
    }
    self->m_isSigningOut = true;
    Q_EMIT self->stateChanged();
    std::exception_ptr failure;
    try {
        QCoro::Task<> signingOut = self->m_auth->signOut();
        co_await signingOut;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->m_errorMessage = describeError(failure);
    }
    self->m_isSigningOut = false;
    Q_EMIT self->stateChanged();
}
