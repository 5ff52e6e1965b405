// Streams 2,000 answer chunks and 2,000 assessment chunks of about 25 bytes
// each (some 50 KB of text apiece) through CompletionViewModel as the backend
// connection hands them on, with a listener that reads the text at every
// change as a view does, then completes the answer, which saves it once into
// a SQLite file. Prints the time per chunk of the first and the last hundred
// rounds: a cost that grew with the text already received would show as a
// last hundred far slower than the first. The last line is the figure.

#include "benchsupport.h"

#include "Services/DatabaseService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 2000;
constexpr int runs = 7;
constexpr int window = 100;

struct Run
{
    std::vector<qint64> answerNs;
    std::vector<qint64> assessmentNs;
    qint64 completeNs = 0;
    qsizetype answerLength = 0;
    qsizetype assessmentLength = 0;
};

Run streamOnce(const QString &folder, const QStringList &chunks)
{
    DatabaseService database(folder);
    UserDefaults defaults(folder + QStringLiteral("/defaults.conf"));
    WebSocketService webSocket;
    CompletionViewModel model(webSocket, nullptr, database, defaults, std::make_shared<NoKeychain>());
    model.startNewConversation();

    // A view reads the whole text at each change.
    qsizetype seen = 0;
    QObject::connect(&model, &CompletionViewModel::responseChanged, &model,
                     [&] { seen += model.response().size(); });
    QObject::connect(&model, &CompletionViewModel::assessmentTextChanged, &model,
                     [&] { seen += model.assessmentText().size(); });

    Run run;
    run.answerNs.reserve(rounds);
    run.assessmentNs.reserve(rounds);
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        const QString &text = chunks[i];
        timer.start();
        Q_EMIT webSocket.chatChunk(text);
        run.answerNs.push_back(timer.nsecsElapsed());
        timer.start();
        Q_EMIT webSocket.assessmentChunk(text);
        run.assessmentNs.push_back(timer.nsecsElapsed());
    }
    timer.start();
    Q_EMIT webSocket.chatComplete();
    run.completeNs = timer.nsecsElapsed();
    run.answerLength = model.response().size();
    run.assessmentLength = model.assessmentText().size();
    if (seen == 0) {
        std::fprintf(stderr, "no view updates\n");
    }
    return run;
}

// The median over the runs of the mean time per chunk in [from, from + window).
double windowMicros(const std::vector<Run> &all, std::vector<qint64> Run::*series, int from)
{
    std::vector<double> means;
    for (const Run &run : all) {
        const std::vector<qint64> &values = run.*series;
        qint64 sum = 0;
        for (int i = from; i < from + window; ++i) {
            sum += values[static_cast<size_t>(i)];
        }
        means.push_back(double(sum) / window / 1000.0);
    }
    std::sort(means.begin(), means.end());
    return means[means.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kestro.*=false"));

    QStringList chunks;
    qsizetype bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        // Words of varying length with a line break now and then, as a model
        // writes them.
        QString text = QStringLiteral("token %1 of the answer ").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 40 == 39) {
            text += QLatin1Char('\n');
        }
        bytes += text.toUtf8().size();
        chunks.append(text);
    }

    std::vector<Run> all;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        all.push_back(streamOnce(dir.path(), chunks));
    }

    const double answerFirst = windowMicros(all, &Run::answerNs, 0);
    const double answerLast = windowMicros(all, &Run::answerNs, rounds - window);
    const double assessmentFirst = windowMicros(all, &Run::assessmentNs, 0);
    const double assessmentLast = windowMicros(all, &Run::assessmentNs, rounds - window);
    std::vector<qint64> completes;
    for (const Run &run : all) {
        completes.push_back(run.completeNs);
    }
    std::sort(completes.begin(), completes.end());

    std::printf("chunks: %d answer + %d assessment, %lld bytes each, %d runs (median)\n", rounds, rounds,
                static_cast<long long>(bytes), runs);
    std::printf("answer text %lld chars, assessment text %lld chars\n",
                static_cast<long long>(all.front().answerLength),
                static_cast<long long>(all.front().assessmentLength));
    std::printf("answer:     first %d chunks %.2f us/chunk, last %d chunks %.2f us/chunk (x%.2f)\n", window,
                answerFirst, window, answerLast, answerLast / answerFirst);
    std::printf("assessment: first %d chunks %.2f us/chunk, last %d chunks %.2f us/chunk (x%.2f)\n", window,
                assessmentFirst, window, assessmentLast, assessmentLast / assessmentFirst);
    std::printf("chat_done (save and retitle): %.1f us\n", double(completes[completes.size() / 2]) / 1000.0);
    std::printf("per chunk: answer %.2f -> %.2f us, assessment %.2f -> %.2f us\n", answerFirst, answerLast,
                assessmentFirst, assessmentLast);
    return 0;
}
