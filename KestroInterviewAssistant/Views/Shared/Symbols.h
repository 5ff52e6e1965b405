#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The icons of the views. Views name each icon by its symbol name ("gearshape",
// "chevron.up"); this one table turns the name into a glyph of the Material
// Icons font.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QString fontFamily() { return QStringLiteral("Material Icons"); }
    // The code point of the symbol's glyph; nothing for a name not in the table.
    [[nodiscard]] static std::optional<char32_t> codepoint(const QString &symbol);
    [[nodiscard]] static QStringList names();

    // The glyph as text; an empty text for a name not in the table.
    Q_INVOKABLE [[nodiscard]] QString glyph(const QString &symbol) const;
};
