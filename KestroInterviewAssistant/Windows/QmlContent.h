#pragma once

#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace QmlContent {

// The QML files of the program's module, by their path inside it
// ("Views/Overlay/OverlayBarView.qml").
[[nodiscard]] QUrl url(const QString &path);

// Creates the view from the module file with its required inputs and makes
// it fill the window. A view that cannot be built is a programming error:
// the program stops with the engine's errors.
QQuickItem *attach(QQmlEngine &engine, QQuickWindow &window, const QString &path, const QVariantMap &inputs);

// Destroys the views attached to the window while its scene graph still
// lives, so that what they hold on the graphics side goes with them; the
// window's own destructor would be too late for that.
void detachAll(QQuickWindow &window);

} // namespace QmlContent
