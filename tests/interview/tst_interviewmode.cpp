#include "Models/InterviewMode.h"
#include "Platform/Linux/LinuxPermissions.h"
#include "Platform/Linux/LinuxSystemSettings.h"
#include "fakes/FakeAudioSources.h"
#include "fakes/TaskRunner.h"

#include <QTest>

// The overlay's mode selection order and the Linux permission and
// settings-page layers.
Q_DECLARE_METATYPE(InterviewMode)
Q_DECLARE_METATYPE(QList<InterviewModeToggle>)

class TestInterviewMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toggles_data();
    void toggles();
    void settingsCommands_data();
    void settingsCommands();
    void settingsLaunch();
    void microphonePermission();
};

void TestInterviewMode::toggles_data()
{
    QTest::addColumn<InterviewMode>("chosen");
    QTest::addColumn<bool>("followUps");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QList<InterviewModeToggle>>("expected");

    using M = InterviewMode;
    using T = QList<InterviewModeToggle>;
    const auto f = InterviewModeToggle::followUps;
    const auto e = InterviewModeToggle::englishAssessment;
    QTest::newRow("transcript from transcript") << M::transcript << false << false << T{};
    QTest::newRow("transcript from both") << M::transcript << true << true << T{e, f};
    QTest::newRow("assessment from english") << M::assessment << false << true << T{e, f};
    QTest::newRow("assessment from both") << M::assessment << true << true << T{e};
    QTest::newRow("assessment from assessment") << M::assessment << true << false << T{};
    QTest::newRow("english from assessment") << M::english << true << false << T{f, e};
    QTest::newRow("english from transcript") << M::english << false << false << T{e};
    // English in force (whatever the other flag says): nothing.
    QTest::newRow("english from both") << M::english << true << true << T{};
}

void TestInterviewMode::toggles()
{
    QFETCH(InterviewMode, chosen);
    QFETCH(bool, followUps);
    QFETCH(bool, english);
    QFETCH(QList<InterviewModeToggle>, expected);
    QCOMPARE(modeToggles(chosen, followUps, english), expected);
}

void TestInterviewMode::settingsCommands_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("command");

    QTest::newRow("GNOME microphone") << "ubuntu:GNOME"
                                      << "Privacy_Microphone"
                                      << "gnome-control-center sound";
    QTest::newRow("GNOME screen") << "GNOME"
                                  << "Privacy_ScreenCapture"
                                  << "gnome-control-center privacy";
    QTest::newRow("KDE microphone") << "KDE"
                                    << "Privacy_Microphone"
                                    << "systemsettings kcm_pulseaudio";
    QTest::newRow("KDE screen") << "KDE"
                                << "Privacy_ScreenCapture" << QString();
    QTest::newRow("unknown desktop") << "XFCE"
                                     << "Privacy_Microphone" << QString();
    QTest::newRow("no desktop") << ""
                                << "Privacy_Microphone" << QString();
    QTest::newRow("unknown anchor") << "GNOME"
                                    << "Privacy_Camera" << QString();
}

void TestInterviewMode::settingsCommands()
{
    QFETCH(QString, desktop);
    QFETCH(QString, anchor);
    QFETCH(QString, command);
    const auto found = LinuxSystemSettings::commandFor(desktop, anchor);
    QCOMPARE(found ? (QStringList{found->program} + found->arguments).join(u' ') : QString(), command);
}

void TestInterviewMode::settingsLaunch()
{
    QStringList launched;
    bool canStart = true;
    LinuxSystemSettings gnome(QStringLiteral("GNOME"),
                              [&](const QString &program, const QStringList &arguments) {
                                  launched.append((QStringList{program} + arguments).join(u' '));
                                  return canStart;
                              });
    gnome.openPrivacyPane(SystemSettings::privacyMicrophone);
    QCOMPARE(launched, QStringList{QStringLiteral("gnome-control-center sound")});
    canStart = false;
    QTest::ignoreMessage(QtInfoMsg,
                         "[SystemSettings] Could not start gnome-control-center for Privacy_Microphone");
    gnome.openPrivacyPane(SystemSettings::privacyMicrophone);

    LinuxSystemSettings other(QStringLiteral("XFCE"), [&](const QString &, const QStringList &) {
        launched.append(QStringLiteral("unexpected"));
        return true;
    });
    QTest::ignoreMessage(QtInfoMsg,
                         "[SystemSettings] No settings page known for Privacy_Microphone on this desktop");
    other.openPrivacyPane(SystemSettings::privacyMicrophone);
    QCOMPARE(launched.size(), 2);
}

void TestInterviewMode::microphonePermission()
{
    // No prompt and no probe: every start goes ahead.
    LinuxPermissions permissions;
    QCOMPARE(permissions.microphoneAuthorization(), MicrophoneAuthorization::authorized);
    QCOMPARE(runTask(permissions.requestMicrophoneAccess()).value.value_or(false), true);
}

QTEST_GUILESS_MAIN(TestInterviewMode)
#include "tst_interviewmode.moc"
