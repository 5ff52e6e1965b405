#include "Views/InlineMarkdown.h"

#include <QUrl>

namespace InlineMarkdown {

namespace {

constexpr int maximumDepth = 16;

bool isAsciiPunctuationOrSymbol(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

void appendEscaped(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
}

class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    {}

    void parse(qsizetype from, qsizetype to, int depth, QString &out) const;

private:
    [[nodiscard]] QChar at(qsizetype i) const { return i >= 0 && i < m_text.size() ? m_text[i] : QChar(); }
    [[nodiscard]] qsizetype runLength(qsizetype i, QChar c, qsizetype to) const
    {
        qsizetype n = 0;
        while (i + n < to && m_text[i + n] == c) {
            ++n;
        }
        return n;
    }
    [[nodiscard]] bool canOpen(qsizetype i, qsizetype length, QChar c, qsizetype to) const;
    [[nodiscard]] bool canClose(qsizetype i, qsizetype length, QChar c, qsizetype from) const;
    // The end (one past) of a code span starting at i, or -1.
    [[nodiscard]] qsizetype codeSpanEnd(qsizetype i, qsizetype to) const;
    // The position of the delimiter run that closes an opener of the given
    // length at i, or -1; nested runs are stepped over.
    [[nodiscard]] qsizetype findCloser(qsizetype i, qsizetype length, QChar c, qsizetype to, int depth) const;
    // For "[": the position of the matching "]", or -1.
    [[nodiscard]] qsizetype findBracketEnd(qsizetype i, qsizetype to) const;

    QStringView m_text;
};

bool Parser::canOpen(qsizetype i, qsizetype length, QChar c, qsizetype to) const
{
    const qsizetype after = i + length;
    if (after >= to || at(after).isSpace()) {
        return false;
    }
    // An underscore inside a word is a letter of it.
    return c != QLatin1Char('_') || !at(i - 1).isLetterOrNumber();
}

bool Parser::canClose(qsizetype i, qsizetype length, QChar c, qsizetype from) const
{
    if (i <= from || at(i - 1).isSpace()) {
        return false;
    }
    return c != QLatin1Char('_') || !at(i + length).isLetterOrNumber();
}

qsizetype Parser::codeSpanEnd(qsizetype i, qsizetype to) const
{
    const qsizetype length = runLength(i, QLatin1Char('`'), to);
    for (qsizetype j = i + length; j < to;) {
        if (m_text[j] == QLatin1Char('`')) {
            const qsizetype run = runLength(j, QLatin1Char('`'), to);
            if (run == length) {
                return j + run;
            }
            j += run;
        } else {
            ++j;
        }
    }
    return -1;
}

qsizetype Parser::findCloser(qsizetype i, qsizetype length, QChar c, qsizetype to, int depth) const
{
    for (qsizetype j = i + length; j < to;) {
        const QChar x = m_text[j];
        if (x == QLatin1Char('\\') && isAsciiPunctuationOrSymbol(at(j + 1))) {
            j += 2;
            continue;
        }
        if (x == QLatin1Char('`')) {
            const qsizetype end = codeSpanEnd(j, to);
            j = end > 0 ? end : j + runLength(j, QLatin1Char('`'), to);
            continue;
        }
        if (x != c) {
            ++j;
            continue;
        }
        const qsizetype run = runLength(j, c, to);
        if (run == length && canClose(j, run, c, i + length)) {
            return j;
        }
        // A run of another length may open emphasis of its own: step over
        // it as a whole when it closes, and take it as text otherwise.
        if (run != length && canOpen(j, run, c, to) && depth < maximumDepth) {
            const qsizetype nested = findCloser(j, run, c, to, depth + 1);
            if (nested > 0) {
                j = nested + run;
                continue;
            }
        }
        if (run > length && canClose(j, run, c, i + length)) {
            // "***" can close "*" (and the rest stays as text).
            return j;
        }
        j += run;
    }
    return -1;
}

qsizetype Parser::findBracketEnd(qsizetype i, qsizetype to) const
{
    int nesting = 0;
    for (qsizetype j = i; j < to; ++j) {
        const QChar x = m_text[j];
        if (x == QLatin1Char('\\')) {
            ++j;
        } else if (x == QLatin1Char('`')) {
            const qsizetype end = codeSpanEnd(j, to);
            if (end > 0) {
                j = end - 1;
            }
        } else if (x == QLatin1Char('[')) {
            ++nesting;
        } else if (x == QLatin1Char(']')) {
            if (--nesting == 0) {
                return j;
            }
        }
    }
    return -1;
}

void Parser::parse(qsizetype from, qsizetype to, int depth, QString &out) const
{
    qsizetype i = from;
    while (i < to) {
        const QChar c = m_text[i];

        if (c == QLatin1Char('\\') && i + 1 < to && isAsciiPunctuationOrSymbol(m_text[i + 1])) {
            appendEscaped(out, m_text.mid(i + 1, 1));
            i += 2;
            continue;
        }

        if (c == QLatin1Char('`')) {
            const qsizetype length = runLength(i, c, to);
            const qsizetype end = codeSpanEnd(i, to);
            if (end < 0) {
                appendEscaped(out, m_text.mid(i, length));
                i += length;
                continue;
            }
            QStringView code = m_text.mid(i + length, end - length - (i + length));
            if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
                !code.trimmed().isEmpty()) {
                code = code.mid(1, code.size() - 2);
            }
            out += QLatin1String("<code>");
            appendEscaped(out, code);
            out += QLatin1String("</code>");
            i = end;
            continue;
        }

        if (c == QLatin1Char('[') && depth < maximumDepth) {
            const qsizetype close = findBracketEnd(i, to);
            if (close > 0 && at(close + 1) == QLatin1Char('(')) {
                const qsizetype addressStart = close + 2;
                qsizetype addressEnd = addressStart;
                int parentheses = 0;
                while (addressEnd < to) {
                    const QChar x = m_text[addressEnd];
                    if (x == QLatin1Char('(')) {
                        ++parentheses;
                    } else if (x == QLatin1Char(')')) {
                        if (parentheses == 0) {
                            break;
                        }
                        --parentheses;
                    } else if (x == QLatin1Char('\n')) {
                        addressEnd = to;
                        break;
                    }
                    ++addressEnd;
                }
                if (addressEnd < to) {
                    // The address, without a title after it.
                    QString address = m_text.mid(addressStart, addressEnd - addressStart).trimmed().toString();
                    if (address.startsWith(QLatin1Char('<')) && address.contains(QLatin1Char('>'))) {
                        address = address.mid(1, address.indexOf(QLatin1Char('>')) - 1);
                    } else if (const qsizetype blank = address.indexOf(QLatin1Char(' ')); blank >= 0) {
                        address.truncate(blank);
                    }
                    if (isWebLink(address)) {
                        out += QLatin1String("<a href=\"");
                        appendEscaped(out, address);
                        out += QLatin1String("\">");
                        parse(i + 1, close, depth + 1, out);
                        out += QLatin1String("</a>");
                    } else {
                        parse(i + 1, close, depth + 1, out);
                    }
                    i = addressEnd + 1;
                    continue;
                }
            }
            out += c;
            ++i;
            continue;
        }

        if (c == QLatin1Char('<')) {
            const qsizetype close = m_text.indexOf(QLatin1Char('>'), i + 1);
            if (close > 0 && close < to) {
                const QString address = m_text.mid(i + 1, close - i - 1).toString();
                if (isWebLink(address) && !address.contains(QLatin1Char(' ')) && !address.contains(QLatin1Char('<'))) {
                    out += QLatin1String("<a href=\"");
                    appendEscaped(out, address);
                    out += QLatin1String("\">");
                    appendEscaped(out, address);
                    out += QLatin1String("</a>");
                    i = close + 1;
                    continue;
                }
            }
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }

        if ((c == QLatin1Char('*') || c == QLatin1Char('_')) && depth < maximumDepth) {
            const qsizetype run = runLength(i, c, to);
            // Strong and emphasis together, strong, or emphasis; what a run
            // holds beyond what closes stays as text.
            bool matched = false;
            if (canOpen(i, run, c, to)) {
                for (qsizetype length = std::min<qsizetype>(run, 3); length >= 1 && !matched; --length) {
                    const qsizetype start = i + run - length;
                    const qsizetype closer = findCloser(start, length, c, to, depth + 1);
                    if (closer < 0) {
                        continue;
                    }
                    appendEscaped(out, m_text.mid(i, run - length));
                    const QLatin1String open = length == 3 ? QLatin1String("<b><i>")
                                               : length == 2 ? QLatin1String("<b>")
                                                             : QLatin1String("<i>");
                    const QLatin1String close = length == 3 ? QLatin1String("</i></b>")
                                                : length == 2 ? QLatin1String("</b>")
                                                              : QLatin1String("</i>");
                    out += open;
                    parse(start + length, closer, depth + 1, out);
                    out += close;
                    i = closer + length;
                    matched = true;
                }
            }
            if (!matched) {
                appendEscaped(out, m_text.mid(i, run));
                i += run;
            }
            continue;
        }

        appendEscaped(out, m_text.mid(i, 1));
        ++i;
    }
}

} // namespace

bool isWebLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString toInlineHtml(const QString &markdown)
{
    QString out;
    out.reserve(markdown.size() + markdown.size() / 8);
    Parser(markdown).parse(0, markdown.size(), 0, out);
    return out;
}

QString toHtml(const QString &markdown)
{
    return QLatin1String("<div style=\"white-space: pre-wrap;\">") + toInlineHtml(markdown) +
           QLatin1String("</div>");
}

} // namespace InlineMarkdown
