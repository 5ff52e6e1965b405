// The event-stream line reader: it never holds more than its limit, gives no
// line longer than that and no line ending inside a line, and gives the same
// lines and the same overflow however the stream is cut into reads.
#include "Services/CustomProviderCompletion.h"
#include "fuzzsupport.h"

#include <algorithm>
#include <vector>

FUZZ_SETUP

namespace {

struct Outcome
{
    QList<QByteArray> lines;
    bool overflowed = false;

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

Outcome read(qsizetype limit, const QByteArray &stream, const std::vector<qsizetype> &cuts)
{
    ServerSentEventLineReader reader(limit);
    Outcome outcome;
    qsizetype start = 0;
    const auto feed = [&](qsizetype end) {
        outcome.lines += reader.feed(QByteArrayView(stream).sliced(start, end - start));
        FUZZ_CHECK(reader.pendingSize() <= limit);
        start = end;
    };
    for (const qsizetype cut : cuts) {
        feed(cut);
    }
    feed(stream.size());
    if (std::optional<QByteArray> last = reader.finish()) {
        outcome.lines.append(*last);
    }
    outcome.overflowed = reader.overflowed();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const qsizetype limit = 1 + input.byte() % 64;
    const int cutCount = input.byte() % 8;
    std::vector<uint16_t> marks;
    for (int i = 0; i < cutCount; ++i) {
        marks.push_back(input.number<uint16_t>());
    }
    const QByteArray stream = input.rest();
    std::vector<qsizetype> cuts;
    for (const uint16_t mark : marks) {
        cuts.push_back(stream.isEmpty() ? 0 : mark % (stream.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());

    const Outcome whole = read(limit, stream, {});
    for (const QByteArray &line : whole.lines) {
        FUZZ_CHECK(line.size() <= limit);
        FUZZ_CHECK(!line.contains('\n') && !line.contains('\r'));
    }
    FUZZ_CHECK(read(limit, stream, cuts) == whole);

    // Byte by byte, for short streams.
    if (stream.size() <= 256) {
        std::vector<qsizetype> everyByte(static_cast<size_t>(stream.size()));
        for (qsizetype i = 0; i < stream.size(); ++i) {
            everyByte[static_cast<size_t>(i)] = i;
        }
        FUZZ_CHECK(read(limit, stream, everyByte) == whole);
    }

    // Without an over-long line, the stream is its lines joined by their
    // endings: as many lines as endings (a CR LF pair being one), plus the
    // unended rest.
    if (!whole.overflowed) {
        qsizetype endings = 0;
        for (qsizetype i = 0; i < stream.size(); ++i) {
            if (stream[i] == '\n' || stream[i] == '\r') {
                ++endings;
                if (stream[i] == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') {
                    ++i;
                }
            }
        }
        const bool unended = !stream.isEmpty() && stream.back() != '\n' && stream.back() != '\r';
        FUZZ_CHECK(whole.lines.size() == endings + (unended ? 1 : 0));
    }
    return 0;
}
