#pragma once

#include <QUrl>

// Opens web pages in the user's browser.
class URLOpener
{
public:
    URLOpener() = default;
    virtual ~URLOpener() = default;
    URLOpener(const URLOpener &) = delete;
    URLOpener &operator=(const URLOpener &) = delete;

    // Returns at once; whether a browser opened is not reported.
    virtual void open(const QUrl &url) = 0;
};
