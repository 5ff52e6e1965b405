#include "Views/Auth/SignInPresenter.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

SignInPresenter::SignInPresenter(QObject *parent)
    : Presenter(parent)
{}

SignInPresenter::~SignInPresenter() = default;

bool SignInPresenter::isNumericCharacter(char32_t firstScalar)
{
    return u_getIntPropertyValue(UChar32(firstScalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString SignInPresenter::filterCode(const QString &text)
{
    QString kept;
    int count = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end >= 0 && count < codeLength;
         start = end, end = graphemes.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        if (character.isEmpty()) {
            continue;
        }
        const char32_t first = character.toUcs4().value(0);
        if (isNumericCharacter(first)) {
            kept += character;
            ++count;
        }
    }
    return kept;
}

int SignInPresenter::characterCount(const QString &text)
{
    int count = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    while (graphemes.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

void SignInPresenter::setAuth(ClerkAuthService *auth)
{
    m_auth = auth;
    // One view model for the screen's life, made when it gets its service.
    if (!m_viewModel && auth) {
        m_viewModel = std::make_unique<SignInViewModel>(auth);
    }
    SignInViewModel *viewModel = m_viewModel.get();
    watch({follow(viewModel, &SignInViewModel::emailChanged, &SignInViewModel::codeChanged,
                  &SignInViewModel::phaseChanged, &SignInViewModel::isBusyChanged,
                  &SignInViewModel::errorMessageChanged)});
}

void SignInPresenter::setApp(AppActions *app)
{
    m_app = app;
    Q_EMIT inputsChanged();
}

QString SignInPresenter::email() const
{
    return m_viewModel ? m_viewModel->email() : QString();
}

void SignInPresenter::setEmail(const QString &email)
{
    if (m_viewModel) {
        m_viewModel->setEmail(email);
    }
}

QString SignInPresenter::code() const
{
    return m_viewModel ? m_viewModel->code() : QString();
}

void SignInPresenter::setCode(const QString &code)
{
    if (m_viewModel) {
        // What the field gets is what the filter keeps; the field shows the
        // view model's code again, so a refused key leaves no trace.
        m_viewModel->setCode(filterCode(code));
        Q_EMIT stateChanged();
    }
}

QString SignInPresenter::phase() const
{
    switch (m_viewModel ? m_viewModel->phase() : SignInViewModel::Phase::email) {
    case SignInViewModel::Phase::code:
        return QStringLiteral("code");
    case SignInViewModel::Phase::noAccount:
        return QStringLiteral("noAccount");
    case SignInViewModel::Phase::email:
        break;
    }
    return QStringLiteral("email");
}

QString SignInPresenter::title() const
{
    switch (m_viewModel ? m_viewModel->phase() : SignInViewModel::Phase::email) {
    case SignInViewModel::Phase::code:
        return QStringLiteral("Enter verification code");
    case SignInViewModel::Phase::noAccount:
        return QStringLiteral("No account found");
    case SignInViewModel::Phase::email:
        break;
    }
    return QStringLiteral("Continue to Kestro Platform");
}

bool SignInPresenter::isBusy() const
{
    return (m_viewModel && m_viewModel->isBusy()) || m_submitting;
}

QVariant SignInPresenter::errorMessage() const
{
    return m_viewModel ? m_viewModel->errorMessageValue() : QVariant();
}

bool SignInPresenter::emailContinueDisabled() const
{
    return isBusy() || email().isEmpty();
}

bool SignInPresenter::codeContinueDisabled() const
{
    return isBusy() || characterCount(code()) != codeLength;
}

QString SignInPresenter::sentTo() const
{
    return QStringLiteral("Sent to %1").arg(email());
}

QString SignInPresenter::noAccountHtml() const
{
    return QStringLiteral(
               "We couldn't find a Kestro account for<br><b>%1</b>. Sign up on the Kestro Platform, then "
               "come back here to sign in.")
        .arg(email().toHtmlEscaped());
}

void SignInPresenter::submitEmail()
{
    if (!isBusy()) {
        (void)run(this, false);
    }
}

void SignInPresenter::submitCode()
{
    if (!isBusy()) {
        (void)run(this, true);
    }
}

QCoro::Task<> SignInPresenter::run(QPointer<SignInPresenter> self, bool code)
{
    if (!self || !self->m_viewModel) {
        co_return;
    }
    self->m_submitting = true;
    Q_EMIT self->stateChanged();
    QCoro::Task<> submission = code ? self->m_viewModel->submitCode() : self->m_viewModel->submitEmail();
    co_await submission;
    if (self) {
        self->m_submitting = false;
        Q_EMIT self->stateChanged();
    }
}

void SignInPresenter::resetToEmail()
{
    if (m_viewModel) {
        m_viewModel->resetToEmail();
    }
}

void SignInPresenter::openSignUpPage()
{
    if (m_app) {
        m_app->openWebPage(SignInViewModel::platformSignUpURL());
    }
}
