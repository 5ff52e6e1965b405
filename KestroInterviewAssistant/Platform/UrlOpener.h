#pragma once

#include <QUrl>

// Opens web pages in the user's browser.
class UrlOpener
{
public:
    UrlOpener() = default;
    virtual ~UrlOpener() = default;
    UrlOpener(const UrlOpener &) = delete;
    UrlOpener &operator=(const UrlOpener &) = delete;

    // Returns at once; whether a browser opened is not reported.
    virtual void open(const QUrl &url) = 0;
};
