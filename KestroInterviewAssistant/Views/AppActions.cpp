#include "Views/AppActions.h"

AppActions::AppActions(QString appVersion, QObject *parent)
    : QObject(parent)
    , m_appVersion(std::move(appVersion))
{}
