#include "Views/Shared/SvgPicture.h"

#include <QPainter>
#include <QSvgRenderer>

SvgPicture::SvgPicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

SvgPicture::~SvgPicture() = default;

void SvgPicture::setSource(const QUrl &source)
{
    if (source == m_source) {
        return;
    }
    m_source = source;
    // Only what the program carries in its resources is drawn.
    const QString path =
        source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toString();
    m_renderer = path.startsWith(QLatin1Char(':')) ? std::make_unique<QSvgRenderer>(path) : nullptr;
    if (m_renderer && !m_renderer->isValid()) {
        m_renderer.reset();
    }
    if (m_renderer) {
        const QSize natural = m_renderer->defaultSize();
        setImplicitSize(natural.width(), natural.height());
    }
    update();
    Q_EMIT sourceChanged();
}

void SvgPicture::paint(QPainter *painter)
{
    if (m_renderer) {
        m_renderer->render(painter, QRectF(0, 0, width(), height()));
    }
}
