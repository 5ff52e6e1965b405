#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The inline markdown renderer for the views' fixed texts.
class Markdown : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] QString html(const QString &markdown) const;
};
