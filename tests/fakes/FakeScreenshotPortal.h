#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>

// A stand-in for the XDG desktop portal's Screenshot on a bus of the test's
// own, speaking as the real one does: the Screenshot call is answered with
// the request's object path at once, and the outcome follows as that
// request's Response signal, sent to the caller alone. The picture is written
// as a PNG file for each request.
class FakeScreenshotPortal final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class Answer {
        file,        // the picture, in a file of its own
        refuse,      // response 1: the user said no
        fail,        // response 2: the portal could not
        never,       // no Response at all
        missingFile, // a URI of a file that is not there
        remoteURI,   // a URI that is not a local file
        noURI,       // success without a URI
        symlink,     // a link to another file instead of the picture
        errorReply,  // the call itself fails (access denied)
    };

    // Takes the portal's name on the bus and serves its object.
    explicit FakeScreenshotPortal(QDBusConnection bus);
    ~FakeScreenshotPortal() override;

    Answer answer = Answer::file;
    // The Response goes out before the call's reply, as a quick portal's
    // may reach the caller.
    bool answerBeforeReply = false;
    // The frontend has no Screenshot backend: the interface is missing.
    bool offersScreenshot = true;
    std::chrono::milliseconds responseDelay{0};
    QImage picture;

    [[nodiscard]] bool isServing() const { return m_serving; }
    // The options of each Screenshot call, in order.
    QList<QVariantMap> requests;
    // The request paths the caller closed.
    QStringList closed;
    // The files handed out (and for a link, the file it points to).
    QStringList files;
    QString linkTarget;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void respond(const QString &caller, const QString &handle);

    QDBusConnection m_bus;
    QTemporaryDir m_dir;
    bool m_serving = false;
    int m_count = 0;
};
