#pragma once

#include "Services/UpdaterService.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The update card: the updater's state in words, with an icon, a colour and
// the one button that fits it. Colours are named by role: "primary",
// "secondary", "blue", "green", "red" and, for the tint, "gray".
class UpdateCardPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(UpdaterService *updater READ updater WRITE setUpdater NOTIFY inputsChanged)

    // The symbol; empty while the spinner stands in its place.
    Q_PROPERTY(QString icon READ icon NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString iconColor READ iconColor NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString titleColor READ titleColor NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString tint READ tint NOTIFY stateChanged)
    Q_PROPERTY(bool hasButton READ hasButton NOTIFY stateChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    // The button's symbol; empty for a text-only button.
    Q_PROPERTY(QString buttonSymbol READ buttonSymbol NOTIFY stateChanged)
    Q_PROPERTY(bool buttonProminent READ buttonProminent NOTIFY stateChanged)

public:
    explicit UpdateCardPresenter(QObject *parent = nullptr);

    [[nodiscard]] UpdaterService *updater() const { return m_updater; }
    void setUpdater(UpdaterService *updater);

    [[nodiscard]] QString icon() const;
    [[nodiscard]] bool busy() const;
    [[nodiscard]] QString iconColor() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString titleColor() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString tint() const;
    [[nodiscard]] bool hasButton() const;
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] QString buttonSymbol() const;
    [[nodiscard]] bool buttonProminent() const;

    // Every button: a check that the user asks for; the updater's dialog
    // leads on from there.
    Q_INVOKABLE void performAction();

private:
    [[nodiscard]] UpdateState state() const;
    // The colour a state stands out in, for the title and the tint alike;
    // none for the quiet states.
    [[nodiscard]] std::optional<QString> stateColor() const;

    QPointer<UpdaterService> m_updater;
};
