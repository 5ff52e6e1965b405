#pragma once

#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

// A picture of our own resources drawn from its SVG at the item's size, sharp
// at every scale. It keeps nothing in the image cache of the scene.
class SvgPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A qrc: or :/ address of a picture the program ships.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit SvgPicture(QQuickItem *parent = nullptr);
    ~SvgPicture() override;

    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl &source);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();

private:
    QUrl m_source;
    std::unique_ptr<QSvgRenderer> m_renderer;
};
