#pragma once

#include <QString>

#include <stdexcept>

class LoginItemError : public std::runtime_error
{
public:
    explicit LoginItemError(const QString &description)
        : std::runtime_error(description.toStdString())
    {}
    [[nodiscard]] QString description() const { return QString::fromStdString(what()); }
};

// Registration of the program to start when the user logs in.
class LoginItem
{
public:
    virtual ~LoginItem() = default;
    // Both throw LoginItemError when the system refuses.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};
