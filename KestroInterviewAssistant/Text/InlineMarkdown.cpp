#include "Text/InlineMarkdown.h"

#include "Text/InlineMarkdownEntities.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace InlineMarkdown {

namespace {

// Parentheses nest this deep in a link's address, and no deeper: each link
// attempt then reads a bounded stretch of text however the brackets repeat.
constexpr int maximumParentheses = 32;
// The longest name of a named character reference.
constexpr qsizetype maximumEntityName = 32;
constexpr char16_t replacementCharacter = 0xFFFD;

bool isAsciiPunctuation(char32_t c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlphanumeric(char32_t c)
{
    return (c >= '0' && c <= '9') || isAsciiLetter(c);
}

// The value of a hexadecimal digit, or -1.
int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9') {
        return int(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return int(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return int(c - 'A' + 10);
    }
    return -1;
}

bool isHexDigit(char32_t c)
{
    return hexValue(c) >= 0;
}

bool isWhitespace(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || QChar::category(c) == QChar::Separator_Space;
}

bool isPunctuation(char32_t c)
{
    if (c < 128) {
        return isAsciiPunctuation(c);
    }
    const QChar::Category category = QChar::category(c);
    return category >= QChar::Punctuation_Connector && category <= QChar::Symbol_Other;
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The characters that may begin markup.
bool isSpecial(char16_t c)
{
    return c == '\\' || c == '`' || c == '*' || c == '_' || c == '!' || c == '[' || c == ']' || c == '<' ||
           c == '&';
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
        case 0:
            out += QChar(replacementCharacter);
            break;
        default:
            out += c;
        }
    }
}

// The direction overrides, embeddings and isolates that a run of text opens:
// each is closed at the end of the span or line that holds it, so that none
// turns text after it around ("**\u202E** then" would show "neht").
class Directions
{
public:
    // Appends the text escaped, closing what is open before each line ending.
    void appendText(QString &out, QStringView text)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (isLineEnd(text[i]) && !m_open.empty()) {
                appendEscaped(out, text.mid(from, i - from));
                close(out);
                from = i;
            } else if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E) {
                m_open.push_back(embedding);
            } else if (c == 0x2066 || c == 0x2067 || c == 0x2068) {
                m_open.push_back(isolate);
            } else if (c == 0x202C) {
                // Ends the innermost embedding, if it is inside the innermost
                // isolate; else nothing.
                if (!m_open.empty() && m_open.back() == embedding) {
                    m_open.pop_back();
                }
            } else if (c == 0x2069) {
                // Ends the innermost isolate and whatever opened inside it.
                const auto found = std::find(m_open.rbegin(), m_open.rend(), isolate);
                if (found != m_open.rend()) {
                    m_open.erase(std::prev(found.base()), m_open.end());
                }
            }
        }
        appendEscaped(out, text.mid(from));
    }

    [[nodiscard]] bool anyOpen() const { return !m_open.empty(); }
    [[nodiscard]] static bool opens(char16_t c)
    {
        return (c >= 0x202A && c <= 0x202E && c != 0x202C) || (c >= 0x2066 && c <= 0x2068);
    }

    // Closes what is open, the innermost first.
    void close(QString &out)
    {
        while (!m_open.empty()) {
            out += QChar(m_open.back() == embedding ? char16_t(0x202C) : char16_t(0x2069));
            m_open.pop_back();
        }
    }

private:
    static constexpr char embedding = 'e';
    static constexpr char isolate = 'i';
    std::vector<char> m_open;
};

// The character reference at text[at] ("&amp;", "&#42;", "&#x2A;"): its
// end (one past the ";") and its text, or -1.
qsizetype characterReference(QStringView text, qsizetype at, QString &decoded)
{
    qsizetype i = at + 1;
    if (i < text.size() && text[i] == QLatin1Char('#')) {
        ++i;
        const bool hex = i < text.size() && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'));
        if (hex) {
            ++i;
        }
        const qsizetype digitsStart = i;
        const qsizetype maximumDigits = hex ? 6 : 7;
        const int base = hex ? 16 : 10;
        char32_t value = 0;
        while (i < text.size() && i - digitsStart < maximumDigits) {
            const int digit = hexValue(text[i].unicode());
            if (digit < 0 || digit >= base) {
                break;
            }
            value = value * char32_t(base) + char32_t(digit);
            ++i;
        }
        if (i == digitsStart || i >= text.size() || text[i] != QLatin1Char(';')) {
            return -1;
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            value = replacementCharacter;
        }
        decoded = QString::fromUcs4(&value, 1);
        return i + 1;
    }
    const qsizetype nameStart = i;
    while (i < text.size() && i - nameStart < maximumEntityName && isAsciiAlphanumeric(text[i].unicode())) {
        ++i;
    }
    if (i == nameStart || i >= text.size() || text[i] != QLatin1Char(';')) {
        return -1;
    }
    const QStringView value = namedCharacter(text.mid(nameStart, i - nameStart));
    if (value.isEmpty()) {
        return -1;
    }
    decoded = value.toString();
    return i + 1;
}

// A link's address as written: backslash escapes and character references
// resolved.
QString resolveAddress(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() &&
            isAsciiPunctuation(text[i + 1].unicode())) {
            out += text[++i];
        } else if (text[i] == QLatin1Char('&')) {
            QString decoded;
            const qsizetype end = characterReference(text, i, decoded);
            if (end < 0) {
                out += text[i];
            } else {
                out += decoded;
                i = end - 1;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// The address with every character that does not belong in one
// percent-encoded (as UTF-8), and the escapes already there kept. The host
// stays as written: an encoded host is no host, and an international name or
// an IPv6 address in brackets is left for the URL parser.
QString encodeAddress(const QString &address)
{
    static const QLatin1String safe(";/?:@&=+$,-_.!~*'()#");
    qsizetype hostStart = -1;
    qsizetype hostEnd = -1;
    if (const qsizetype separator = address.indexOf(QLatin1String("://")); separator > 0) {
        bool scheme = true;
        for (qsizetype i = 0; i < separator && scheme; ++i) {
            const char16_t c = address[i].unicode();
            scheme = isAsciiAlphanumeric(c) || (i > 0 && (c == '+' || c == '.' || c == '-'));
        }
        if (scheme) {
            hostStart = separator + 3;
            hostEnd = hostStart;
            while (hostEnd < address.size() && address[hostEnd] != QLatin1Char('/') &&
                   address[hostEnd] != QLatin1Char('?') && address[hostEnd] != QLatin1Char('#')) {
                ++hostEnd;
            }
        }
    }
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        const bool inHost = i >= hostStart && i < hostEnd;
        if ((c.unicode() < 128 && (isAsciiAlphanumeric(c.unicode()) || safe.contains(c))) ||
            (inHost && (c.unicode() >= 128 || c == QLatin1Char('[') || c == QLatin1Char(']')))) {
            out += c;
            continue;
        }
        if (c == QLatin1Char('%') && i + 2 < address.size() && isHexDigit(address[i + 1].unicode()) &&
            isHexDigit(address[i + 2].unicode())) {
            out += c;
            continue;
        }
        QByteArray bytes;
        if (c.isHighSurrogate() && i + 1 < address.size() && address[i + 1].isLowSurrogate()) {
            bytes = address.mid(i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate()) {
            bytes = QString(QChar(replacementCharacter)).toUtf8();
        } else {
            bytes = QString(c).toUtf8();
        }
        for (const char byte : std::as_const(bytes)) {
            out += QLatin1Char('%');
            out += QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        }
    }
    return out;
}

// The parse follows the inline rules of CommonMark in the way its own
// "parsing strategy" lays out: one pass from left to right that turns the
// text into a list of nodes (text, code, delimiter runs, brackets), with a
// stack of the "*" and "_" runs and a stack of the "[" and "![" seen; a "]"
// closes the nearest bracket if an inline link follows it, and emphasis is
// resolved over the delimiter stack, within each link and at the end. Each
// step reads a bounded or a not-yet-read stretch of text, so the whole is
// linear in the text's length.
class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    {
        // The bottom of the delimiter stack, never removed.
        m_delimiters.push_back(Delimiter{});
    }

    // Appends the HTML of the text to out.
    void render(QString &out);
    // After render(): where the earliest markup that the text left open
    // starts (a bracket, an emphasis run that may still open, a code span or
    // HTML that did not find its end, a direction control), which more text
    // could turn into something else; -1 when there is none.
    [[nodiscard]] qsizetype openFrom() const { return m_openFrom; }

private:
    enum class Kind : quint8 { text, bracket, delimiters, code, open, close };
    enum class Tag : quint8 { none, emphasis, strong, link, image };

    struct Node
    {
        Kind kind = Kind::text;
        Tag tag = Tag::none;
        char16_t delimiter = 0;
        // A delimiter run: its length; a bracket: 1 for "[", 2 for "![".
        qsizetype count = 0;
        // Text and code: where their characters lie in the pool; an opening
        // link: the index of its address, -1 when it is no web address.
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype previous = -1;
        qsizetype next = -1;
    };

    struct Delimiter
    {
        qsizetype node = -1;
        // Where the run starts in the text.
        qsizetype position = 0;
        char16_t character = 0;
        qsizetype length = 0;
        bool canOpen = false;
        bool canClose = false;
        qsizetype previous = -1;
        qsizetype next = -1;
    };

    struct Bracket
    {
        qsizetype node;
        // The top of the delimiter stack when the bracket was read: the
        // emphasis inside a link is resolved above it.
        qsizetype delimiterBottom;
        qsizetype position;
        bool image;
    };

    [[nodiscard]] char32_t codePointBefore(qsizetype i) const;
    [[nodiscard]] char32_t codePointAt(qsizetype i) const;

    qsizetype append(Node node);
    qsizetype insertAfter(qsizetype at, Node node);
    qsizetype insertBefore(qsizetype at, Node node);
    void appendText(QStringView text);

    qsizetype readBackslash(qsizetype i);
    qsizetype readCode(qsizetype i);
    qsizetype readDelimiters(qsizetype i);
    qsizetype readCloseBracket(qsizetype i);
    qsizetype readAutolink(qsizetype i);
    // The end of the HTML tag, comment, declaration or processing
    // instruction at text[i], or -1.
    qsizetype htmlEnd(qsizetype i);
    qsizetype openTagEnd(qsizetype i) const;
    // A scan that ran into the end of the text: more text may give it the
    // end it looked for.
    qsizetype reachedEnd() const
    {
        m_reachedEnd = true;
        return -1;
    }
    qsizetype readReference(qsizetype i);

    // The start of the backtick run that closes a code span whose opening run
    // of the given length ends at from, or -1.
    qsizetype codeCloser(qsizetype from, qsizetype length);
    // After "](": the end of an inline link's destination and title (one past
    // the ")"), with its address, or -1.
    qsizetype inlineLink(qsizetype i, QString &address) const;
    [[nodiscard]] qsizetype skipSpace(qsizetype i) const;

    // atEnd: the last pass, after which an opener still waiting leaves the
    // text open.
    void processEmphasis(qsizetype bottom, bool atEnd = false);
    void leftOpen(qsizetype position);
    void removeDelimiter(qsizetype index);

    QStringView m_text;
    std::vector<Node> m_nodes;
    qsizetype m_last = -1;
    // The characters of the text and code nodes, one after the other.
    QString m_pool;
    std::vector<QString> m_addresses;
    std::vector<Delimiter> m_delimiters;
    qsizetype m_topDelimiter = 0;
    std::vector<Bracket> m_brackets;
    // Where the last link ended: a link holds no link, so a "[" before it
    // opens none.
    qsizetype m_lastLinkEnd = -1;
    qsizetype m_openFrom = -1;
    mutable bool m_reachedEnd = false;

    // Every run of backticks, by length, read once when the first code span
    // opens; each length's cursor only moves forward.
    struct Runs
    {
        std::vector<qsizetype> starts;
        size_t cursor = 0;
    };
    bool m_backticksRead = false;
    std::unordered_map<qsizetype, Runs> m_backtickRuns;

    // The last search for the end of a comment, a processing instruction,
    // a CDATA section or a declaration: HTML is looked for at every "<" from
    // left to right, so a search never reads again what the one before read.
    struct Search
    {
        qsizetype from = -1;
        qsizetype found = -1;
    };
    qsizetype find(Search &search, QLatin1String what, qsizetype from);
    Search m_commentEnd;
    Search m_instructionEnd;
    Search m_cdataEnd;
    Search m_declarationEnd;
};

char32_t Parser::codePointBefore(qsizetype i) const
{
    if (i <= 0) {
        return '\n';
    }
    const QChar c = m_text[i - 1];
    if (c.isLowSurrogate() && i >= 2 && m_text[i - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(m_text[i - 2], c);
    }
    return c.unicode();
}

char32_t Parser::codePointAt(qsizetype i) const
{
    if (i >= m_text.size()) {
        return '\n';
    }
    const QChar c = m_text[i];
    if (c.isHighSurrogate() && i + 1 < m_text.size() && m_text[i + 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, m_text[i + 1]);
    }
    return c.unicode();
}

qsizetype Parser::append(Node node)
{
    node.previous = m_last;
    node.next = -1;
    m_nodes.push_back(std::move(node));
    const auto index = qsizetype(m_nodes.size() - 1);
    if (m_last >= 0) {
        m_nodes[size_t(m_last)].next = index;
    }
    m_last = index;
    return index;
}

qsizetype Parser::insertAfter(qsizetype at, Node node)
{
    if (at == m_last) {
        return append(std::move(node));
    }
    node.previous = at;
    node.next = m_nodes[size_t(at)].next;
    m_nodes.push_back(std::move(node));
    const auto index = qsizetype(m_nodes.size() - 1);
    m_nodes[size_t(m_nodes[size_t(index)].next)].previous = index;
    m_nodes[size_t(at)].next = index;
    return index;
}

qsizetype Parser::insertBefore(qsizetype at, Node node)
{
    // Only before a closing delimiter run, which has its opener before it.
    return insertAfter(m_nodes[size_t(at)].previous, std::move(node));
}

void Parser::appendText(QStringView text)
{
    // Text that follows text extends its node: its characters follow in the
    // pool, as every node since came with none.
    if (m_last >= 0 && m_nodes[size_t(m_last)].kind == Kind::text) {
        m_nodes[size_t(m_last)].length += text.size();
    } else {
        Node node;
        node.start = m_pool.size();
        node.length = text.size();
        append(node);
    }
    m_pool += text;
}

qsizetype Parser::readBackslash(qsizetype i)
{
    if (i + 1 < m_text.size() && isAsciiPunctuation(m_text[i + 1].unicode())) {
        appendText(m_text.mid(i + 1, 1));
        return i + 2;
    }
    // A backslash at the end of a line breaks the line; the line break is
    // there as written, so the backslash alone goes.
    if (i + 1 < m_text.size() && isLineEnd(m_text[i + 1])) {
        return i + 1;
    }
    appendText(m_text.mid(i, 1));
    return i + 1;
}

qsizetype Parser::codeCloser(qsizetype from, qsizetype length)
{
    if (!m_backticksRead) {
        m_backticksRead = true;
        for (qsizetype i = 0; i < m_text.size();) {
            if (m_text[i] != QLatin1Char('`')) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < m_text.size() && m_text[end] == QLatin1Char('`')) {
                ++end;
            }
            m_backtickRuns[end - i].starts.push_back(i);
            i = end;
        }
    }
    const auto found = m_backtickRuns.find(length);
    if (found == m_backtickRuns.end()) {
        return -1;
    }
    Runs &runs = found->second;
    while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < from) {
        ++runs.cursor;
    }
    return runs.cursor < runs.starts.size() ? runs.starts[runs.cursor] : -1;
}

qsizetype Parser::readCode(qsizetype i)
{
    qsizetype end = i;
    while (end < m_text.size() && m_text[end] == QLatin1Char('`')) {
        ++end;
    }
    const qsizetype length = end - i;
    const qsizetype closer = codeCloser(end, length);
    if (closer < 0) {
        leftOpen(i);
        appendText(m_text.mid(i, length));
        return end;
    }
    QStringView code = m_text.mid(end, closer - end);
    // One space or line ending on each side is padding, unless the code is
    // nothing else ("\r\n" is one line ending). Line breaks inside stay, as
    // they do everywhere.
    const auto isPadding = [](QChar c) { return c == QLatin1Char(' ') || isLineEnd(c); };
    if (code.size() >= 2 && isPadding(code.front()) && isPadding(code.back()) &&
        !std::all_of(code.begin(), code.end(), isPadding)) {
        const qsizetype head = code.startsWith(u"\r\n") ? 2 : 1;
        const qsizetype tail = code.endsWith(u"\r\n") ? 2 : 1;
        code = code.mid(head, code.size() - head - tail);
    }
    Node node;
    node.kind = Kind::code;
    node.start = m_pool.size();
    node.length = code.size();
    append(node);
    m_pool += code;
    return closer + length;
}

qsizetype Parser::readDelimiters(qsizetype i)
{
    const QChar c = m_text[i];
    qsizetype end = i;
    while (end < m_text.size() && m_text[end] == c) {
        ++end;
    }
    const char32_t before = codePointBefore(i);
    const char32_t after = codePointAt(end);
    const bool leftFlanking =
        !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
    const bool rightFlanking =
        !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    if (c == QLatin1Char('_')) {
        // An underscore inside a word is a letter of it.
        canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
        canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
    }
    Node node;
    node.kind = Kind::delimiters;
    node.delimiter = c.unicode();
    node.count = end - i;
    const qsizetype index = append(std::move(node));
    if (canOpen || canClose) {
        Delimiter delimiter;
        delimiter.node = index;
        delimiter.position = i;
        delimiter.character = c.unicode();
        delimiter.length = end - i;
        delimiter.canOpen = canOpen;
        delimiter.canClose = canClose;
        delimiter.previous = m_topDelimiter;
        m_delimiters.push_back(delimiter);
        const auto added = qsizetype(m_delimiters.size() - 1);
        m_delimiters[size_t(m_topDelimiter)].next = added;
        m_topDelimiter = added;
    }
    return end;
}

qsizetype Parser::skipSpace(qsizetype i) const
{
    // Spaces and tabs, and at most one line break among them.
    bool lineEnd = false;
    while (i < m_text.size()) {
        const QChar c = m_text[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            ++i;
        } else if (isLineEnd(c) && !lineEnd) {
            lineEnd = true;
            i +=
                c == QLatin1Char('\r') && i + 1 < m_text.size() && m_text[i + 1] == QLatin1Char('\n') ? 2 : 1;
        } else {
            break;
        }
    }
    return i;
}

qsizetype Parser::inlineLink(qsizetype i, QString &address) const
{
    const qsizetype size = m_text.size();
    i = skipSpace(i);
    if (i >= size) {
        return reachedEnd();
    }
    qsizetype destinationEnd;
    if (m_text[i] == QLatin1Char('<')) {
        qsizetype j = i + 1;
        while (j < size && m_text[j] != QLatin1Char('>')) {
            if (isLineEnd(m_text[j]) || m_text[j] == QLatin1Char('<')) {
                return -1;
            }
            j += m_text[j] == QLatin1Char('\\') && j + 1 < size && isAsciiPunctuation(m_text[j + 1].unicode())
                     ? 2
                     : 1;
        }
        if (j >= size) {
            return reachedEnd();
        }
        address = resolveAddress(m_text.mid(i + 1, j - i - 1));
        destinationEnd = j + 1;
    } else {
        qsizetype j = i;
        int depth = 0;
        while (j < size) {
            const char16_t c = m_text[j].unicode();
            if (c == '\\' && j + 1 < size && isAsciiPunctuation(m_text[j + 1].unicode())) {
                j += 2;
                continue;
            }
            if (c == '(') {
                if (++depth > maximumParentheses) {
                    return -1;
                }
            } else if (c == ')') {
                if (depth == 0) {
                    break;
                }
                --depth;
            } else if (c <= ' ' || c == 0x7F) {
                break;
            }
            ++j;
        }
        if (depth != 0) {
            return j >= size ? reachedEnd() : -1;
        }
        address = resolveAddress(m_text.mid(i, j - i));
        destinationEnd = j;
    }
    // A title, set apart from the destination by white space, is read and
    // left out: the text shows no titles.
    qsizetype j = skipSpace(destinationEnd);
    if (j > destinationEnd && j < size &&
        (m_text[j] == QLatin1Char('"') || m_text[j] == QLatin1Char('\'') || m_text[j] == QLatin1Char('('))) {
        const QChar open = m_text[j];
        const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : open;
        qsizetype k = j + 1;
        while (k < size && m_text[k] != close) {
            if (open == QLatin1Char('(') && m_text[k] == QLatin1Char('(')) {
                return -1;
            }
            k += m_text[k] == QLatin1Char('\\') && k + 1 < size && isAsciiPunctuation(m_text[k + 1].unicode())
                     ? 2
                     : 1;
        }
        if (k >= size) {
            return reachedEnd();
        }
        j = skipSpace(k + 1);
    }
    if (j >= size) {
        return reachedEnd();
    }
    if (m_text[j] != QLatin1Char(')')) {
        return -1;
    }
    return j + 1;
}

qsizetype Parser::readCloseBracket(qsizetype i)
{
    if (m_brackets.empty()) {
        appendText(m_text.mid(i, 1));
        return i + 1;
    }
    const Bracket opener = m_brackets.back();
    m_brackets.pop_back();
    const bool active = opener.image || opener.position > m_lastLinkEnd;
    QString address;
    m_reachedEnd = i + 1 >= m_text.size();
    const qsizetype end = active && i + 1 < m_text.size() && m_text[i + 1] == QLatin1Char('(')
                              ? inlineLink(i + 2, address)
                              : -1;
    if (end < 0 && active && m_reachedEnd) {
        leftOpen(opener.position);
    }
    if (end < 0) {
        appendText(m_text.mid(i, 1));
        return i + 1;
    }
    Node &open = m_nodes[size_t(opener.node)];
    open.kind = Kind::open;
    open.tag = opener.image ? Tag::image : Tag::link;
    const QString encoded = encodeAddress(address);
    open.start = -1;
    if (isWebLink(encoded)) {
        open.start = qsizetype(m_addresses.size());
        m_addresses.push_back(encoded);
    }
    Node close;
    close.kind = Kind::close;
    close.tag = open.tag;
    append(std::move(close));
    processEmphasis(opener.delimiterBottom);
    if (!opener.image) {
        m_lastLinkEnd = i;
    }
    return end;
}

qsizetype Parser::readAutolink(qsizetype i)
{
    const qsizetype size = m_text.size();
    // <scheme:address>
    qsizetype j = i + 1;
    if (j < size && isAsciiLetter(m_text[j].unicode())) {
        ++j;
        while (j < size && j - i - 1 < 32 &&
               (isAsciiAlphanumeric(m_text[j].unicode()) || m_text[j] == QLatin1Char('+') ||
                m_text[j] == QLatin1Char('.') || m_text[j] == QLatin1Char('-'))) {
            ++j;
        }
        const qsizetype schemeLength = j - i - 1;
        if (schemeLength >= 2 && schemeLength <= 32 && j < size && m_text[j] == QLatin1Char(':')) {
            ++j;
            while (j < size && m_text[j] > QLatin1Char(' ') && m_text[j] != QLatin1Char('<') &&
                   m_text[j] != QLatin1Char('>') && m_text[j].unicode() != 0x7F) {
                ++j;
            }
            if (j < size && m_text[j] == QLatin1Char('>')) {
                const QStringView address = m_text.mid(i + 1, j - i - 1);
                const QString encoded = encodeAddress(address.toString());
                if (isWebLink(encoded)) {
                    Node open;
                    open.kind = Kind::open;
                    open.tag = Tag::link;
                    open.start = qsizetype(m_addresses.size());
                    m_addresses.push_back(encoded);
                    append(open);
                    appendText(address);
                    Node close;
                    close.kind = Kind::close;
                    close.tag = Tag::link;
                    append(std::move(close));
                } else {
                    appendText(address);
                }
                return j + 1;
            }
        }
    }
    // <user@host.example>: shown as its address, as no mail is sent from here.
    static const QLatin1String localCharacters(".!#$%&'*+/=?^_`{|}~-");
    j = i + 1;
    while (j < size && m_text[j].unicode() < 128 &&
           (isAsciiAlphanumeric(m_text[j].unicode()) || localCharacters.contains(m_text[j]))) {
        ++j;
    }
    if (j == i + 1 || j >= size || m_text[j] != QLatin1Char('@')) {
        return -1;
    }
    ++j;
    for (;;) {
        const qsizetype labelStart = j;
        while (
            j < size && j - labelStart < 63 &&
            (isAsciiAlphanumeric(m_text[j].unicode()) || (j > labelStart && m_text[j] == QLatin1Char('-')))) {
            ++j;
        }
        if (j == labelStart || m_text[j - 1] == QLatin1Char('-')) {
            return -1;
        }
        if (j < size && m_text[j] == QLatin1Char('.')) {
            ++j;
            continue;
        }
        break;
    }
    if (j >= size || m_text[j] != QLatin1Char('>')) {
        return -1;
    }
    appendText(m_text.mid(i + 1, j - i - 1));
    return j + 1;
}

qsizetype Parser::find(Search &search, QLatin1String what, qsizetype from)
{
    if (search.from < 0 || from < search.from || (search.found >= 0 && search.found < from)) {
        search.from = from;
        search.found = m_text.indexOf(what, from);
    }
    return search.found;
}

qsizetype Parser::openTagEnd(qsizetype i) const
{
    const qsizetype size = m_text.size();
    qsizetype j = i + 2;
    while (j < size && (isAsciiAlphanumeric(m_text[j].unicode()) || m_text[j] == QLatin1Char('-'))) {
        ++j;
    }
    for (;;) {
        qsizetype k = skipSpace(j);
        if (k < size && m_text[k] == QLatin1Char('>')) {
            return k + 1;
        }
        if (k + 1 < size && m_text[k] == QLatin1Char('/') && m_text[k + 1] == QLatin1Char('>')) {
            return k + 2;
        }
        // An attribute, after white space: its name, then perhaps a value.
        if (k >= size) {
            return reachedEnd();
        }
        if (k == j || !(isAsciiLetter(m_text[k].unicode()) || m_text[k] == QLatin1Char('_') ||
                        m_text[k] == QLatin1Char(':'))) {
            return -1;
        }
        while (k < size && (isAsciiAlphanumeric(m_text[k].unicode()) || m_text[k] == QLatin1Char('_') ||
                            m_text[k] == QLatin1Char('.') || m_text[k] == QLatin1Char(':') ||
                            m_text[k] == QLatin1Char('-'))) {
            ++k;
        }
        j = k;
        qsizetype value = skipSpace(k);
        if (value >= size || m_text[value] != QLatin1Char('=')) {
            continue;
        }
        value = skipSpace(value + 1);
        if (value >= size) {
            return reachedEnd();
        }
        const QChar quote = m_text[value];
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype end = m_text.indexOf(quote, value + 1);
            if (end < 0) {
                return reachedEnd();
            }
            j = end + 1;
            continue;
        }
        static const QLatin1String notUnquoted(" \t\n\r\f\v\"'=<>`");
        qsizetype end = value;
        while (end < size && !notUnquoted.contains(m_text[end])) {
            ++end;
        }
        if (end == value) {
            return -1;
        }
        j = end;
    }
}

qsizetype Parser::htmlEnd(qsizetype i)
{
    const qsizetype size = m_text.size();
    if (i + 2 >= size) {
        return reachedEnd();
    }
    const QStringView rest = m_text.mid(i);
    const char16_t c = m_text[i + 1].unicode();
    if (isAsciiLetter(c)) {
        return openTagEnd(i);
    }
    if (c == '/') {
        qsizetype j = i + 2;
        if (!isAsciiLetter(m_text[j].unicode())) {
            return -1;
        }
        while (j < size && (isAsciiAlphanumeric(m_text[j].unicode()) || m_text[j] == QLatin1Char('-'))) {
            ++j;
        }
        j = skipSpace(j);
        if (j >= size) {
            return reachedEnd();
        }
        return m_text[j] == QLatin1Char('>') ? j + 1 : -1;
    }
    if (c == '?') {
        const qsizetype end = find(m_instructionEnd, QLatin1String("?>"), i + 2);
        return end < 0 ? reachedEnd() : end + 2;
    }
    if (c != '!') {
        return -1;
    }
    if (rest.startsWith(QLatin1String("<!--"))) {
        if (rest.startsWith(QLatin1String("<!-->"))) {
            return i + 5;
        }
        if (rest.startsWith(QLatin1String("<!--->"))) {
            return i + 6;
        }
        const qsizetype end = find(m_commentEnd, QLatin1String("-->"), i + 4);
        return end < 0 ? reachedEnd() : end + 3;
    }
    if (rest.startsWith(QLatin1String("<![CDATA["))) {
        const qsizetype end = find(m_cdataEnd, QLatin1String("]]>"), i + 9);
        return end < 0 ? reachedEnd() : end + 3;
    }
    if (isAsciiLetter(m_text[i + 2].unicode())) {
        const qsizetype end = find(m_declarationEnd, QLatin1String(">"), i + 3);
        return end < 0 ? reachedEnd() : end + 1;
    }
    return -1;
}

qsizetype Parser::readReference(qsizetype i)
{
    QString decoded;
    const qsizetype end = characterReference(m_text, i, decoded);
    if (end < 0) {
        appendText(m_text.mid(i, 1));
        return i + 1;
    }
    appendText(decoded);
    return end;
}

void Parser::removeDelimiter(qsizetype index)
{
    Delimiter &delimiter = m_delimiters[size_t(index)];
    m_delimiters[size_t(delimiter.previous)].next = delimiter.next;
    if (delimiter.next >= 0) {
        m_delimiters[size_t(delimiter.next)].previous = delimiter.previous;
    } else {
        m_topDelimiter = delimiter.previous;
    }
}

void Parser::leftOpen(qsizetype position)
{
    m_openFrom = m_openFrom < 0 ? position : std::min(m_openFrom, position);
}

void Parser::processEmphasis(qsizetype bottom, bool atEnd)
{
    // For each delimiter character, closer length modulo 3 and whether the
    // closer could open: the delimiter below which no opener was found, so
    // that no closer searches the same stretch twice. Delimiters are
    // numbered in the order of the text, so a number stays a bound when its
    // delimiter leaves the stack.
    std::array<std::array<qsizetype, 6>, 2> openersBottom{};
    for (auto &row : openersBottom) {
        row.fill(bottom);
    }
    qsizetype closer = m_delimiters[size_t(bottom)].next;
    while (closer >= 0) {
        Delimiter &c = m_delimiters[size_t(closer)];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        qsizetype &limit = openersBottom[c.character == '*' ? 0 : 1][(c.canOpen ? 3 : 0) + c.length % 3];
        qsizetype opener = c.previous;
        while (opener > limit) {
            const Delimiter &o = m_delimiters[size_t(opener)];
            // The rule of three: "*foo**bar*" is one emphasis, not two.
            const bool odd = (o.canClose || c.canOpen) && (o.length + c.length) % 3 == 0 &&
                             !(o.length % 3 == 0 && c.length % 3 == 0);
            if (o.character == c.character && o.canOpen && !odd) {
                break;
            }
            opener = o.previous;
        }
        if (opener <= limit) {
            limit = c.previous;
            const qsizetype next = c.next;
            if (!c.canOpen) {
                removeDelimiter(closer);
            }
            closer = next;
            continue;
        }
        Node &openerNode = m_nodes[size_t(m_delimiters[size_t(opener)].node)];
        Node &closerNode = m_nodes[size_t(c.node)];
        const qsizetype used = openerNode.count >= 2 && closerNode.count >= 2 ? 2 : 1;
        openerNode.count -= used;
        closerNode.count -= used;
        const bool openerUsedUp = openerNode.count == 0;
        const bool closerUsedUp = closerNode.count == 0;
        Node tag;
        tag.tag = used == 2 ? Tag::strong : Tag::emphasis;
        tag.kind = Kind::open;
        insertAfter(m_delimiters[size_t(opener)].node, tag);
        tag.kind = Kind::close;
        insertBefore(m_delimiters[size_t(closer)].node, tag);
        // The delimiters between the two are text now.
        m_delimiters[size_t(opener)].next = closer;
        m_delimiters[size_t(closer)].previous = opener;
        if (openerUsedUp) {
            removeDelimiter(opener);
        }
        if (closerUsedUp) {
            const qsizetype next = m_delimiters[size_t(closer)].next;
            removeDelimiter(closer);
            closer = next;
        }
    }
    if (atEnd) {
        for (qsizetype left = m_delimiters[size_t(bottom)].next; left >= 0;
             left = m_delimiters[size_t(left)].next) {
            const Delimiter &d = m_delimiters[size_t(left)];
            if (d.canOpen && m_nodes[size_t(d.node)].count > 0) {
                leftOpen(d.position);
            }
        }
    }
    m_delimiters[size_t(bottom)].next = -1;
    m_topDelimiter = bottom;
}

void Parser::render(QString &out)
{
    const qsizetype size = m_text.size();
    // A node starts at a special character, or after one; tags come in
    // pairs around a delimiter run or a bracket.
    const auto specials =
        std::count_if(m_text.begin(), m_text.end(), [](QChar c) { return isSpecial(c.unicode()); });
    m_nodes.reserve(size_t(2 * specials + 2));
    m_pool.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = m_text[i].unicode();
        switch (c) {
        case '\\':
            i = readBackslash(i);
            break;
        case '`':
            i = readCode(i);
            break;
        case '*':
        case '_':
            i = readDelimiters(i);
            break;
        case '!':
            if (i + 1 < size && m_text[i + 1] == QLatin1Char('[')) {
                Node node;
                node.kind = Kind::bracket;
                node.count = 2;
                m_brackets.push_back(Bracket{append(std::move(node)), m_topDelimiter, i, true});
                i += 2;
            } else {
                appendText(m_text.mid(i, 1));
                ++i;
            }
            break;
        case '[': {
            Node node;
            node.kind = Kind::bracket;
            node.count = 1;
            m_brackets.push_back(Bracket{append(std::move(node)), m_topDelimiter, i, false});
            ++i;
            break;
        }
        case ']':
            i = readCloseBracket(i);
            break;
        case '<': {
            qsizetype end = readAutolink(i);
            if (end < 0) {
                // HTML shows as typed, and whole: no markdown inside it.
                m_reachedEnd = false;
                end = htmlEnd(i);
                if (end < 0 && m_reachedEnd) {
                    leftOpen(i);
                }
                end = end < 0 ? i + 1 : end;
                appendText(m_text.mid(i, end - i));
            }
            i = end;
            break;
        }
        case '&':
            i = readReference(i);
            break;
        default: {
            qsizetype end = i + 1;
            while (end < size && !isSpecial(m_text[end].unicode())) {
                ++end;
            }
            appendText(m_text.mid(i, end - i));
            i = end;
        }
        }
    }
    processEmphasis(0, true);
    for (const Bracket &bracket : m_brackets) {
        // A "[" before a link that closed can no longer open one.
        if (bracket.image || bracket.position > m_lastLinkEnd) {
            leftOpen(bracket.position);
        }
    }

    // Inside an image only its description shows, as plain text; a link
    // never opens inside another.
    Directions directions;
    int imageDepth = 0;
    int linkDepth = 0;
    std::vector<bool> anchors;
    // Nothing goes before the first node: a tag opens after a node of the text.
    for (qsizetype k = m_nodes.empty() ? -1 : 0; k >= 0; k = m_nodes[size_t(k)].next) {
        const Node &node = m_nodes[size_t(k)];
        switch (node.kind) {
        case Kind::text:
            directions.appendText(out, QStringView(m_pool).mid(node.start, node.length));
            break;
        case Kind::bracket:
            out += node.count == 2 ? QLatin1String("![") : QLatin1String("[");
            break;
        case Kind::delimiters:
            out += QString(node.count, QChar(node.delimiter));
            break;
        case Kind::code:
            directions.close(out);
            if (imageDepth == 0) {
                out += QLatin1String("<code>");
            }
            directions.appendText(out, QStringView(m_pool).mid(node.start, node.length));
            directions.close(out);
            if (imageDepth == 0) {
                out += QLatin1String("</code>");
            }
            break;
        case Kind::open:
            directions.close(out);
            switch (node.tag) {
            case Tag::image:
                ++imageDepth;
                break;
            case Tag::link: {
                const bool anchor = imageDepth == 0 && linkDepth == 0 && node.start >= 0;
                if (anchor) {
                    out += QLatin1String("<a href=\"");
                    appendEscaped(out, m_addresses[size_t(node.start)]);
                    out += QLatin1String("\">");
                }
                anchors.push_back(anchor);
                linkDepth += anchor ? 1 : 0;
                break;
            }
            case Tag::strong:
            case Tag::emphasis:
                if (imageDepth == 0) {
                    out += node.tag == Tag::strong ? QLatin1String("<b>") : QLatin1String("<i>");
                }
                break;
            case Tag::none:
                break;
            }
            break;
        case Kind::close:
            directions.close(out);
            switch (node.tag) {
            case Tag::image:
                --imageDepth;
                break;
            case Tag::link:
                if (anchors.back()) {
                    out += QLatin1String("</a>");
                    --linkDepth;
                }
                anchors.pop_back();
                break;
            case Tag::strong:
            case Tag::emphasis:
                if (imageDepth == 0) {
                    out += node.tag == Tag::strong ? QLatin1String("</b>") : QLatin1String("</i>");
                }
                break;
            case Tag::none:
                break;
            }
            break;
        }
    }
    if (directions.anyOpen()) {
        // The last control that opens one: what follows it may still be
        // turned around.
        for (qsizetype k = m_text.size() - 1; k >= 0; --k) {
            if (Directions::opens(m_text[k].unicode())) {
                leftOpen(k);
                break;
            }
        }
    }
    directions.close(out);
}

// Appends the HTML of the text's inline runs; returns where the markup left
// open at its end starts, or -1.
qsizetype renderInline(QStringView markdown, QString &out)
{
    // U+0000 reads as U+FFFD everywhere, in addresses too, before anything
    // else looks at the text.
    QString replaced;
    if (markdown.contains(QChar(0))) {
        replaced = markdown.toString();
        replaced.replace(QChar(0), QChar(replacementCharacter));
    }
    // Inline markdown lives within a paragraph: the text is read paragraph by
    // paragraph, split at blank lines, which show as they are.
    const QStringView text = replaced.isNull() ? markdown : QStringView(replaced);
    out.reserve(out.size() + text.size() + text.size() / 8);
    qsizetype shown = 0;
    qsizetype paragraphStart = -1;
    qsizetype paragraphEnd = -1;
    qsizetype openFrom = -1;
    const auto showParagraph = [&] {
        appendEscaped(out, text.mid(shown, paragraphStart - shown));
        Parser parser(text.mid(paragraphStart, paragraphEnd - paragraphStart));
        parser.render(out);
        openFrom = parser.openFrom() < 0 ? -1 : paragraphStart + parser.openFrom();
        shown = paragraphEnd;
        paragraphStart = -1;
    };
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = lineStart;
        bool blank = true;
        while (lineEnd < text.size() && !isLineEnd(text[lineEnd])) {
            blank = blank && (text[lineEnd] == QLatin1Char(' ') || text[lineEnd] == QLatin1Char('\t'));
            ++lineEnd;
        }
        if (!blank) {
            if (paragraphStart < 0) {
                paragraphStart = lineStart;
            }
            paragraphEnd = lineEnd;
        } else if (paragraphStart >= 0) {
            showParagraph();
            // A blank line that has its line ending closes the paragraph;
            // one at the end of the text may yet become a line of it.
            if (lineEnd < text.size()) {
                openFrom = -1;
            }
        }
        if (lineEnd >= text.size()) {
            break;
        }
        lineStart = lineEnd + (text[lineEnd] == QLatin1Char('\r') && lineEnd + 1 < text.size() &&
                                       text[lineEnd + 1] == QLatin1Char('\n')
                                   ? 2
                                   : 1);
    }
    if (paragraphStart >= 0) {
        showParagraph();
    }
    appendEscaped(out, text.mid(shown));
    return openFrom;
}

const QLatin1String blockStart("<div style=\"white-space: pre-wrap;\">");
const QLatin1String blockEnd("</div>");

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
    renderInline(markdown, out);
    return out;
}

Rendering toHtmlSoFar(QStringView markdown)
{
    Rendering rendering;
    rendering.html = blockStart;
    rendering.openFrom = renderInline(markdown, rendering.html);
    rendering.html += blockEnd;
    return rendering;
}

QString toHtml(const QString &markdown)
{
    return toHtmlSoFar(markdown).html;
}

} // namespace InlineMarkdown
