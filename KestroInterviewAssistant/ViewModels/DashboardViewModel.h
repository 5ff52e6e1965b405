#pragma once

#include "Models/RawValue.h"

#include <QObject>
#include <QString>
#include <QVariantList>

// The five pages of the dashboard, in sidebar order. The raw value is the
// title shown in the sidebar.
enum class DashboardPage {
    dashboard,
    account,
    settings,
    audio,
    shortcuts,
};

template <>
struct RawValues<DashboardPage>
{
    static constexpr std::array table{
        std::pair{DashboardPage::dashboard, "Dashboard"}, std::pair{DashboardPage::account, "Account"},
        std::pair{DashboardPage::settings, "Settings"},   std::pair{DashboardPage::audio, "Audio"},
        std::pair{DashboardPage::shortcuts, "Shortcuts"},
    };
};

// The symbol of the page's sidebar row.
[[nodiscard]] QString symbolName(DashboardPage page);

// The page selected in the dashboard's sidebar. It lives for the whole run,
// so the selection survives hiding the window and signing out and in.
class DashboardViewModel : public QObject
{
    Q_OBJECT
    // The raw value of the selected page; a text that names no page is
    // ignored, so exactly one page is always selected.
    Q_PROPERTY(QString selectedPageTitle READ selectedPageTitle WRITE setSelectedPageTitle NOTIFY
                   selectedPageChanged)
    // Every page as {"title", "symbol"}, in sidebar order.
    Q_PROPERTY(QVariantList pages READ pages CONSTANT)

public:
    explicit DashboardViewModel(DashboardPage selectedPage = DashboardPage::dashboard,
                                QObject *parent = nullptr);

    [[nodiscard]] DashboardPage selectedPage() const { return m_selectedPage; }
    void setSelectedPage(DashboardPage page);
    [[nodiscard]] QString selectedPageTitle() const { return rawValue(m_selectedPage); }
    void setSelectedPageTitle(const QString &title);
    [[nodiscard]] static QVariantList pages();

Q_SIGNALS:
    void selectedPageChanged();

private:
    DashboardPage m_selectedPage;
};
