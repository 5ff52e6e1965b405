#include "Platform/Linux/LinuxMachineIdentity.h"

#include "Utilities/AppIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace {

// Keeps the derived identity apart from whatever else this program might one
// day derive from the same id.
QByteArray applicationString()
{
    return QByteArray(AppIdentity::identifier) + QByteArrayLiteral(".machine-session");
}

} // namespace

LinuxMachineIdentity::LinuxMachineIdentity(QString machineIdPath)
    : m_machineIdPath(std::move(machineIdPath))
{}

std::optional<QString> LinuxMachineIdentity::hardwareIdentity() const
{
    QFile file(m_machineIdPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The file holds one line of 32 hexadecimal digits; more is never needed.
    const QByteArray machineId = file.read(4096).trimmed();
    if (machineId.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray mac =
        QMessageAuthenticationCode::hash(applicationString(), machineId, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex());
}
