// tesra-bench-cancel: how soon a cancelled render returns, inside one process (no start-up or
// teardown counted), on the benchmark's fixed render.
//
//   tesra-bench-cancel [--repeat N] REFERENCE TILE_DIR
//
// Loads the library once, renders and saves once uninterrupted (into a temporary folder) to learn
// how long that takes, then for cancels at 5 %, 10 %, ... 95 % of that time (render and saving
// alike) measures, N times each, the time from CancelToken::cancel() to the return of the
// interrupted call. Prints one line per point: its time, the phase it fell in, the slowest and
// median returns in milliseconds.

#include "cancel.h"
#include "engine.h"
#include "parampanel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    double returnMs = 0; // from cancel() to the return
    bool cancelled = false;
    const char *phase = "";
};

// One render and save with a cancel after delayMs (never when negative).
Outcome renderOnce(MosaicState &state, double delayMs, double *totalMs)
{
    CancelToken token;
    state.cancel = &token;
    std::atomic<long long> cancelledAt{-1};
    std::atomic<bool> saving{false};
    QElapsedTimer clock;
    clock.start();
    std::thread canceller;
    if (delayMs >= 0) {
        canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(delayMs * 1000)));
            cancelledAt = clock.nsecsElapsed();
            token.cancel();
        });
    }
    const RenderReport report = calculMoz(state, nullptr, {});
    EngineError error = report.error;
    if (report.ok && error.kind != EngineError::Kind::Cancelled) {
        saving = true;
        error = saveRender(state, report);
    }
    const long long end = clock.nsecsElapsed();
    if (canceller.joinable())
        canceller.join();
    state.cancel = nullptr;
    Outcome out;
    out.cancelled = error.kind == EngineError::Kind::Cancelled;
    out.phase = saving ? "saving" : "render";
    if (cancelledAt >= 0)
        out.returnMs = (end - cancelledAt) / 1e6;
    if (totalMs)
        *totalMs = end / 1e6;
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"), QStringLiteral("Runs per point."), QStringLiteral("N"),
                                       QStringLiteral("5"));
    parser.addOption(repeatOpt);
    parser.addPositionalArgument(QStringLiteral("REFERENCE"), QStringLiteral("The reference picture."));
    parser.addPositionalArgument(QStringLiteral("TILE_DIR"), QStringLiteral("The library folder."));
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);
    const int repeat = std::max(1, parser.value(repeatOpt).toInt());

    MosaicState state;
    state.pathRef = QFileInfo(parser.positionalArguments().at(0)).absoluteFilePath();
    const QSize size = pictureSize(state.pathRef);
    if (!size.isValid()) {
        std::fprintf(stderr, "tesra-bench-cancel: cannot read %s\n", qPrintable(state.pathRef));
        return 1;
    }
    state.refWidth = size.width();
    state.refHeight = size.height();
    analyseBaseDir(state, QDir(parser.positionalArguments().at(1)), {});
    // The benchmark's fixed render: automatic parameters, all orientations, distance 1, level 2,
    // with the page.
    state.ratio = 1.0f;
    state.flip = 2;
    state.distanceMin = 1;
    applyColorLevel(state, kColorLevels[2]);
    const AutoParams automatic = automaticParameters(state.refWidth, state.refHeight, 1.0f, false);
    state.blockSize = automatic.blockSize;
    state.imgBaseSize = automatic.imgBaseSize;
    state.borderSize = automatic.borderSize;
    state.nbPasse = automatic.nbPasse;
    state.exportWeb = true;
    QTemporaryDir out;
    state.pathSave = out.path();

    double total = 0;
    renderOnce(state, -1, &total);
    std::printf("uninterrupted render and save: %.0f ms\n", total);
    std::printf("| cancel at, ms | phase  | cancelled | slowest return, ms | median return, ms |\n");
    std::printf("| ---: | --- | --- | ---: | ---: |\n");
    double worst = 0;
    for (int percent = 5; percent < 100; percent += 5) {
        const double at = total * percent / 100.0;
        std::vector<double> returns;
        const char *phase = "";
        int cancelled = 0;
        for (int r = 0; r < repeat; ++r) {
            const Outcome o = renderOnce(state, at, nullptr);
            if (o.cancelled) {
                returns.push_back(o.returnMs);
                ++cancelled;
            }
            phase = o.phase;
        }
        std::sort(returns.begin(), returns.end());
        const double slowest = returns.empty() ? 0 : returns.back();
        const double median = returns.empty() ? 0 : returns[returns.size() / 2];
        worst = std::max(worst, slowest);
        std::printf("| %.0f | %s | %d/%d | %.1f | %.1f |\n", at, phase, cancelled, repeat, slowest, median);
    }
    std::printf("slowest return over all points: %.1f ms\n", worst);
    return 0;
}
