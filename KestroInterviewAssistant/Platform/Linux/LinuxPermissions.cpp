#include "Platform/Linux/LinuxPermissions.h"

#include <QGuiApplication>
#include <QScreen>

MicrophoneAuthorization LinuxPermissions::microphoneAuthorization()
{
    return MicrophoneAuthorization::authorized;
}

QCoro::Task<bool> LinuxPermissions::requestMicrophoneAccess()
{
    co_return true;
}

bool LinuxPermissions::hasScreenRecordingAccess()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::primaryScreen() != nullptr;
}

void LinuxPermissions::requestScreenRecordingAccess()
{
    // Nothing to ask: capture works wherever a screen exists.
}
