#pragma once

#include "App/AppDelegate.h"
#include "Services/BackendAddress.h"
#include "Services/ClerkAuthService.h"
#include "Services/DatabaseService.h"
#include "Services/WebSocketService.h"
#include "ViewModels/InterviewViewModel.h"
#include "fakes/TaskRunner.h"
#include "fakes/TestAppPlatform.h"
#include "standins/FakeBackend.h"
#include "standins/FakeClerkServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The program composed from doubles against the stand-in backend and
// identity service on 127.0.0.1, as the tests of the application delegate
// use it.
namespace AppTest {

inline const QString email = QStringLiteral("interviewer@kestro.example");

struct Rig
{
    Rig()
        : clerk(keyOf(), true)
    {
        clerk.listen();
        clerk.addAccount(email);
        (void)backend.listen();
        platform = std::make_unique<TestAppPlatform>(clerk.port());
    }

    static QString keyOf()
    {
        return QString::fromLatin1("pk_test_" + QByteArrayLiteral("clerk.kestro.example$").toBase64());
    }

    // The backend address the program finds stored.
    void storeBackendAddress(const QString &address) const
    {
        DatabaseService(platform->databaseFolder()).setSetting(BackendAddress::apiURLKey, address);
        platform->calls.clear();
    }

    AppDelegate &make(StandInAddresses standIns = {})
    {
        delegate = std::make_unique<AppDelegate>(*platform, std::move(standIns));
        return *delegate;
    }

    // The launch and the sign-in observer's first delivery.
    AppDelegate &launch()
    {
        if (!delegate) {
            make();
        }
        delegate->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        return *delegate;
    }

    [[nodiscard]] bool signIn() const
    {
        ClerkAuthService &auth = *delegate->clerkAuthService();
        if (!runTask(auth.startSignIn(email)).ok()) {
            return false;
        }
        return runTask(auth.verifyCode(clerk.codeFor(email))).ok() && auth.isSignedIn();
    }

    [[nodiscard]] bool signOut() const { return runTask(delegate->clerkAuthService()->signOut()).ok(); }

    // Waits for the connection to the stand-in backend and its confirmation.
    [[nodiscard]] bool waitConnected() const { return waitOpen(true); }

    // Waits for the open connection, and its confirmation when asked.
    [[nodiscard]] bool waitOpen(bool confirmed = false) const
    {
        WebSocketService &ws = *delegate->webSocketService();
        if (!ws.isConnected()) {
            QSignalSpy connected(&ws, &WebSocketService::isConnectedChanged);
            if (!connected.wait(10000)) {
                return false;
            }
        }
        if (!QTest::qWaitFor([&] { return backend.openConnectionCount() == 1; }, 10000)) {
            return false;
        }
        if (!confirmed) {
            return true;
        }
        // The session handshake is done once the server has confirmed it on
        // the connection that remains: a connection replaced while its
        // handshake ran is never confirmed.
        return QTest::qWaitFor(
            [&] {
                if (backend.openConnectionCount() != 1) {
                    return false;
                }
                const int connection = backend.connectionCount();
                for (const FakeBackend::Event &event : backend.events()) {
                    if (event.kind == FakeBackend::EventKind::confirmationSent &&
                        event.connection == connection) {
                        return true;
                    }
                }
                return false;
            },
            10000);
    }

    // Signed in and connected, an interview started and its questions in:
    // the interview streams.
    [[nodiscard]] bool
    startStreaming(const QString &id = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e"))
    {
        if (!delegate->clerkAuthService()->isSignedIn() && !signIn()) {
            return false;
        }
        if (!waitConnected()) {
            return false;
        }
        InterviewViewModel &interview = *delegate->interviewViewModel();
        interview.setInterviewId(id);
        interview.startInterviewWithId();
        Q_EMIT delegate->webSocketService()->interviewQuestions(
            questions({QStringLiteral("Q1"), QStringLiteral("Q2")}));
        return QTest::qWaitFor([&] { return interview.status() == InterviewStatus::streaming; }, 10000);
    }

    static QJsonObject questions(const QStringList &texts)
    {
        QJsonArray items;
        for (const QString &text : texts) {
            items.append(QJsonObject{{QStringLiteral("question"), text},
                                     {QStringLiteral("justification"), QStringLiteral("why")}});
        }
        return QJsonObject{{QStringLiteral("Backend"), items}};
    }

    FakeClerkServer clerk;
    FakeBackend backend;
    std::unique_ptr<TestAppPlatform> platform;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace AppTest
