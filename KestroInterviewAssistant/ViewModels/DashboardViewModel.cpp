#include "ViewModels/DashboardViewModel.h"

#include <QVariantMap>

QString symbolName(DashboardPage page)
{
    switch (page) {
    case DashboardPage::dashboard:
        return QStringLiteral("house");
    case DashboardPage::account:
        return QStringLiteral("person.crop.circle");
    case DashboardPage::settings:
        return QStringLiteral("gear");
    case DashboardPage::audio:
        return QStringLiteral("speaker.wave.2");
    case DashboardPage::shortcuts:
        return QStringLiteral("keyboard");
    }
    return {};
}

DashboardViewModel::DashboardViewModel(DashboardPage selectedPage, QObject *parent)
    : QObject(parent)
    , m_selectedPage(selectedPage)
{}

void DashboardViewModel::setSelectedPage(DashboardPage page)
{
    m_selectedPage = page;
    Q_EMIT selectedPageChanged();
}

void DashboardViewModel::setSelectedPageTitle(const QString &title)
{
    if (const std::optional<DashboardPage> page = fromRawValue<DashboardPage>(title)) {
        setSelectedPage(*page);
    }
}

QVariantList DashboardViewModel::pages()
{
    QVariantList list;
    for (const DashboardPage page : allCases<DashboardPage>()) {
        list.append(QVariantMap{{QStringLiteral("title"), rawValue(page)},
                                {QStringLiteral("symbol"), symbolName(page)}});
    }
    return list;
}
