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

} // namespace QmlContent
