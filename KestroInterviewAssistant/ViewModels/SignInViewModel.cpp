#include "ViewModels/SignInViewModel.h"

#include "Models/ClerkModels.h"
#include "Services/BundleInfo.h"
#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkHTTPExecutor.h"

#include <QTextBoundaryFinder>

namespace {

const QString genericFailure = QStringLiteral("Something went wrong. Please try again.");

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

bool isNoAccount(const ClerkAPIError &error)
{
    for (const ClerkAPIError::Item &item : error.errors) {
        if (item.code == QLatin1String("form_identifier_not_found") ||
            item.code == QLatin1String("identification_not_found")) {
            return true;
        }
    }
    return false;
}

} // namespace

SignInViewModel::SignInViewModel(ClerkAuthService *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{}

void SignInViewModel::setEmail(const QString &email)
{
    m_email = email;
    Q_EMIT emailChanged(m_email);
}

void SignInViewModel::setCode(const QString &code)
{
    m_code = code;
    Q_EMIT codeChanged(m_code);
}

void SignInViewModel::setPhase(Phase phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged(m_phase);
}

void SignInViewModel::setIsBusy(bool busy)
{
    m_isBusy = busy;
    Q_EMIT isBusyChanged(m_isBusy);
}

void SignInViewModel::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

QVariant SignInViewModel::errorMessageValue() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

QUrl SignInViewModel::platformSignUpURL()
{
    static const QUrl url = [] {
        QUrl platform(BundleInfo::main().string(BundleKeys::platformURL).value_or(QString()));
        if (!platform.isValid() || platform.scheme() != QLatin1String("https") || platform.host().isEmpty()) {
            platform = QUrl(QStringLiteral("https://platform.kestro.example"));
        }
        platform.setPath(QStringLiteral("/sign-in"));
        platform.setQuery(QString());
        platform.setFragment(QString());
        return platform;
    }();
    return url;
}

bool SignInViewModel::isValidEmail(const QString &email)
{
    const QString trimmed = email.trimmed();
    return trimmed.contains(QLatin1Char('@')) && trimmed.contains(QLatin1Char('.')) &&
           graphemeCount(trimmed) > 4;
}

bool SignInViewModel::isValidCode(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.size() != 6) {
        return false;
    }
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

QString SignInViewModel::describe(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const ClerkNetworkError *>(&error)) {
        if (!network->description().isEmpty()) {
            return network->description();
        }
        return genericFailure;
    }
    // The sign-in's own failures and the client's say what happened.
    if (dynamic_cast<const ClerkAuthService::Error *>(&error) != nullptr ||
        dynamic_cast<const ClerkClient::Error *>(&error) != nullptr) {
        return QString::fromUtf8(error.what());
    }
    return genericFailure;
}

QCoro::Task<> SignInViewModel::submitEmail()
{
    setErrorMessage(std::nullopt);
    if (!isValidEmail(m_email)) {
        setErrorMessage(QStringLiteral("Enter a valid email address."));
        co_return;
    }
    setIsBusy(true);
    const QPointer<SignInViewModel> self(this);
    const QPointer<ClerkAuthService> auth = m_auth;
    const QString email = m_email.trimmed();

    std::optional<Phase> nextPhase;
    std::optional<QString> message;
    try {
        if (!auth) {
            throw ClerkAuthService::Error(ClerkAuthService::Error::Code::notSignedIn);
        }
        QCoro::Task<> step = auth->startSignIn(email);
        co_await step;
        nextPhase = Phase::code;
    } catch (const ClerkAPIError &error) {
        if (isNoAccount(error)) {
            nextPhase = Phase::noAccount;
        } else {
            message =
                error.errors.isEmpty() ? QStringLiteral("Sign-in failed.") : error.errors.first().message;
        }
    } catch (const std::exception &error) {
        message = describe(error);
    }
    if (!self) {
        co_return;
    }
    if (nextPhase) {
        setPhase(*nextPhase);
    }
    if (message) {
        setErrorMessage(message);
    }
    setIsBusy(false);
}

QCoro::Task<> SignInViewModel::submitCode()
{
    setErrorMessage(std::nullopt);
    if (!isValidCode(m_code)) {
        setErrorMessage(QStringLiteral("Enter the 6-digit code from your email."));
        co_return;
    }
    setIsBusy(true);
    const QPointer<SignInViewModel> self(this);
    const QPointer<ClerkAuthService> auth = m_auth;
    const QString code = m_code.trimmed();

    std::optional<QString> message;
    try {
        if (!auth) {
            throw ClerkAuthService::Error(ClerkAuthService::Error::Code::signInDidNotComplete);
        }
        QCoro::Task<> step = auth->verifyCode(code);
        co_await step;
    } catch (const ClerkAPIError &error) {
        message =
            error.errors.isEmpty() ? QStringLiteral("Verification failed.") : error.errors.first().message;
    } catch (const std::exception &error) {
        message = describe(error);
    }
    if (!self) {
        co_return;
    }
    if (message) {
        setErrorMessage(message);
    }
    setIsBusy(false);
}

void SignInViewModel::resetToEmail()
{
    setPhase(Phase::email);
    setCode(QString());
    setErrorMessage(std::nullopt);
}
