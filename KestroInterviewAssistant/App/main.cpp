#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestro Vettora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    QTextStream(stdout) << "==== Kestro Vettora launched: v" << KESTRO_VERSION << " (" << KESTRO_BUILD_NUMBER
                        << ")\n";
    return 0;
}
