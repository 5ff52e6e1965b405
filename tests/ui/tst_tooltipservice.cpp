#include "Views/Shared/ToolTipService.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The tool tip belongs to the item it was shown for.
class TstToolTipService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tipGoesWithItsItem()
    {
        QQuickWindow window;
        window.resize(200, 100);
        auto *first = new QQuickItem(window.contentItem());
        auto *second = new QQuickItem(window.contentItem());
        first->setSize(QSizeF(50, 20));
        second->setSize(QSizeF(50, 20));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        ToolTipService tips;
        tips.show(first, QStringLiteral("Start"), false);
        QCOMPARE(tips.shownText(), QStringLiteral("Start"));
        // Shown a second time for the same item: still one tip that hides with it.
        tips.show(first, QStringLiteral("Start"), false);
        first->setVisible(false);
        QCOMPARE(tips.shownText(), QString());

        // Another item's tip is not hidden by the first one's change.
        first->setVisible(true);
        tips.show(second, QStringLiteral("Finish"), false);
        first->setVisible(false);
        QCOMPARE(tips.shownText(), QStringLiteral("Finish"));
        second->setVisible(false);
        QCOMPARE(tips.shownText(), QString());
    }
};

QTEST_MAIN(TstToolTipService)
#include "tst_tooltipservice.moc"
