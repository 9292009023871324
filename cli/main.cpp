// tesra-render: renders a mosaic without the window, through the same engine calls the window makes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "config.h"
#include "engine.h"
#include "errortext.h"
#include "localisation.h"
#include "parampanel.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

QString programName()
{
    return QStringLiteral("tesra-render");
}

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

[[noreturn]] void usageError(const QCommandLineParser &parser, const QString &message)
{
    printLine(stderr, programName() + QStringLiteral(": ") + message);
    std::fputc('\n', stderr);
    std::fputs(parser.helpText().toLocal8Bit().constData(), stderr);
    std::exit(kExitUsage);
}

int failure(const QString &message)
{
    printLine(stderr, programName() + QStringLiteral(": ") + message);
    return kExitFailure;
}

// A whole number of at least minimum from an option, or nothing when the option is absent.
std::optional<int> intOption(const QCommandLineParser &parser, const QString &name, int minimum)
{
    if (!parser.isSet(name))
        return std::nullopt;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum) {
        usageError(parser, QStringLiteral("--%1 needs a whole number of at least %2, not \"%3\"")
                               .arg(name)
                               .arg(minimum)
                               .arg(parser.value(name)));
    }
    return value;
}

// A progress bar on standard error, redrawn in place; silent when nobody watches.
class ProgressBar
{
public:
    explicit ProgressBar(bool shown) : shown(shown) {}

    void start(const QString &label)
    {
        current = label;
        last = -1;
        update(0);
    }

    void update(int percent)
    {
        if (!shown || percent == last)
            return;
        last = percent;
        const int width = 30;
        const int filled = qBound(0, percent, 100) * width / 100;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
        std::fprintf(stderr, "\r%-40s [%s] %3d%%", current.left(40).toLocal8Bit().constData(),
                     bar.toLatin1().constData(), percent);
        std::fflush(stderr);
    }

    void finish()
    {
        if (!shown || last < 0)
            return;
        update(100);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        last = -1;
    }

private:
    bool shown;
    QString current;
    int last = -1;
};

} // namespace

int main(int argc, char *argv[])
{
    // No display is needed: pictures are decoded and encoded without a window system.
    QCoreApplication app(argc, argv);
    MosaicState state;
    QCoreApplication::setApplicationName(programName());
    QCoreApplication::setApplicationVersion(state.programVersion);

    // The engine's errors are worded in the system's language, from the catalogue the window uses.
    QTranslator applicationTranslator;
    QTranslator toolkitTranslator;
    Localisation::installTranslators(Localisation::systemLanguage(), applicationTranslator, toolkitTranslator);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders a photo mosaic of REFERENCE from the pictures of the tile folders, as the Tesra window does.\n"
        "Writes NAME_Mosaic.jpg (and NAME_Mosaic.html with --web) and prints the path of every file written."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {{QStringLiteral("o"), QStringLiteral("output-dir")}, QStringLiteral("Where the files go (default: beside the reference)."), QStringLiteral("DIR")},
        {QStringLiteral("mode"), QStringLiteral("Tile mode: fixed or variable (default: fixed)."), QStringLiteral("fixed|variable")},
        {QStringLiteral("passes"), QStringLiteral("Variable mode: number of passes, 2 or more."), QStringLiteral("N")},
        {QStringLiteral("block-size"), QStringLiteral("Block height in reference pixels."), QStringLiteral("N")},
        {QStringLiteral("tile-size"), QStringLiteral("Tile height in pixels."), QStringLiteral("N")},
        {QStringLiteral("border"), QStringLiteral("Border between tiles in pixels."), QStringLiteral("N")},
        {QStringLiteral("distance"), QStringLiteral("Minimum distance, in blocks, between two uses of one picture (default: 1)."), QStringLiteral("N")},
        {QStringLiteral("ratio"), QStringLiteral("Tile shape, width/height (default: 1/1)."), QStringLiteral("1/2|9/16|1/1|4/3|16/9|2.35/1")},
        {QStringLiteral("orientation"), QStringLiteral("Tile orientations allowed (default: none)."), QStringLiteral("none|mirror|all")},
        {QStringLiteral("color"), QStringLiteral("Colour level, 0 (none) to 3 (full) (default: 2)."), QStringLiteral("0|1|2|3")},
        {QStringLiteral("web"), QStringLiteral("Also write the HTML page.")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("No progress bar.")},
        {QStringLiteral("threads"), QStringLiteral("Worker threads, 0 for all cores (default: 0)."), QStringLiteral("N")},
    });
    parser.addPositionalArgument(QStringLiteral("REFERENCE"), QStringLiteral("The picture to rebuild from tiles."));
    parser.addPositionalArgument(QStringLiteral("TILE_DIR"), QStringLiteral("Folders of tile pictures."),
                                 QStringLiteral("TILE_DIR [TILE_DIR ...]"));

    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.size() < 2)
        usageError(parser, QStringLiteral("a reference picture and at least one tile folder are needed"));

    const QString mode = parser.value(QStringLiteral("mode"));
    if (parser.isSet(QStringLiteral("mode")) && mode != QLatin1String("fixed") && mode != QLatin1String("variable"))
        usageError(parser, QStringLiteral("--mode is fixed or variable, not \"%1\"").arg(mode));
    const bool variable = mode == QLatin1String("variable");

    float ratio = 1.0f;
    if (parser.isSet(QStringLiteral("ratio"))) {
        const QString text = parser.value(QStringLiteral("ratio"));
        bool found = false;
        for (const RatioPreset &preset : kRatioPresets) {
            if (text == QLatin1String(preset.text)) {
                ratio = preset.ratio;
                found = true;
            }
        }
        if (!found)
            usageError(parser, QStringLiteral("--ratio is one of 1/2, 9/16, 1/1, 4/3, 16/9, 2.35/1, not \"%1\"").arg(text));
    }

    int flip = 0;
    if (parser.isSet(QStringLiteral("orientation"))) {
        const QString text = parser.value(QStringLiteral("orientation"));
        const QStringList names = {QStringLiteral("none"), QStringLiteral("mirror"), QStringLiteral("all")};
        flip = names.indexOf(text);
        if (flip < 0)
            usageError(parser, QStringLiteral("--orientation is none, mirror or all, not \"%1\"").arg(text));
    }

    const int colourLevel = intOption(parser, QStringLiteral("color"), 0).value_or(2);
    if (colourLevel > 3)
        usageError(parser, QStringLiteral("--color is 0, 1, 2 or 3, not \"%1\"").arg(colourLevel));
    const std::optional<int> passes = intOption(parser, QStringLiteral("passes"), 2);
    const std::optional<int> blockSize = intOption(parser, QStringLiteral("block-size"), 1);
    const std::optional<int> tileSize = intOption(parser, QStringLiteral("tile-size"), 1);
    const std::optional<int> border = intOption(parser, QStringLiteral("border"), 0);
    const int distance = intOption(parser, QStringLiteral("distance"), 0).value_or(1);
    const int threads = intOption(parser, QStringLiteral("threads"), 0).value_or(0);
    state.threads = threads; // before the library analysis, which runs its own parallel loop

    // Standard error carries the progress bar and one line per failure, nothing else: the engine's
    // timing log and the decoders' complaints about odd files stay quiet (QT_LOGGING_RULES, which
    // takes precedence, brings them back, e.g. "default.debug=true").
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    ProgressBar bar(!parser.isSet(QStringLiteral("quiet")) && isatty(fileno(stderr)));

    // Reference
    const QFileInfo reference(positional.at(0));
    state.pathRef = reference.absoluteFilePath();
    EngineError why;
    const QSize refSize = pictureSize(state.pathRef, &why);
    if (!refSize.isValid() || refSize.isEmpty()) {
        if (!why.isError())
            why = EngineError(EngineError::Kind::PictureUnreadable, {state.pathRef});
        return failure(ErrorText::message(why));
    }
    state.refWidth = refSize.width();
    state.refHeight = refSize.height();

    // Tile library
    for (int i = 1; i < positional.size(); ++i) {
        const QFileInfo dir(positional.at(i));
        if (!dir.isDir())
            return failure(QStringLiteral("the tile folder %1 does not exist").arg(positional.at(i)));
        bar.start(QStringLiteral("Reading %1").arg(QDir(dir.absoluteFilePath()).dirName()));
        analyseBaseDir(state, QDir(dir.absoluteFilePath()), [&bar](int percent) { bar.update(percent); });
        bar.finish();
    }

    // Parameters: the window's automatic values, then what was asked explicitly.
    state.tileVariable = variable;
    state.ratio = ratio;
    state.flip = flip;
    state.distanceMin = distance;
    // The window's colour slider and ratio presets, shared with it.
    applyColorLevel(state, kColorLevels[colourLevel]);
    const AutoParams automatic = automaticParameters(state.refWidth, state.refHeight, ratio, variable);
    state.blockSize = blockSize.value_or(automatic.blockSize);
    state.imgBaseSize = tileSize.value_or(automatic.imgBaseSize);
    state.borderSize = border.value_or(automatic.borderSize);
    state.nbPasse = passes.value_or(automatic.nbPasse);
    state.paramAvance = blockSize || tileSize || border || passes;
    if (variable)
        state.blockSize = launchBlockSize(state.blockSize, state.nbPasse, ratio);

    // Output folder
    QString outputDir = parser.isSet(QStringLiteral("output-dir")) ? parser.value(QStringLiteral("output-dir"))
                                                                     : reference.absolutePath();
    outputDir = QDir::cleanPath(QDir(outputDir).absolutePath());
    if (!QDir().mkpath(outputDir))
        return failure(QStringLiteral("cannot create the output folder %1").arg(outputDir));
    if (outputDir.endsWith(QLatin1Char('/')))
        outputDir.chop(1); // the root; the file names begin with "/"
    state.pathSave = outputDir;

    state.exportWeb = parser.isSet(QStringLiteral("web"));
    state.siteUrl = Config::text(Config::Key::SiteUrl);
    state.jqueryUrl = Config::text(Config::Key::JqueryUrl);
    state.serviceUrl = Config::text(Config::Key::ServiceUrl);

    // Render
    int renderTime = 0;
    bar.start(QStringLiteral("Rendering"));
    const RenderReport report = calculMoz(state, &renderTime, [&bar](int percent) { bar.update(percent); });
    if (!report.ok) {
        bar.finish();
        return failure(ErrorText::message(report.error));
    }
    bar.finish();

    const QString jpgPath = state.pathSave + outputFileName(state, QStringLiteral("jpg"));
    QImageWriter writer(jpgPath, "jpg");
    writer.setQuality(90);
    if (!writer.write(state.imgFinal))
        return failure(QStringLiteral("cannot write the mosaic %1: %2").arg(jpgPath, writer.errorString()));
    printLine(stdout, jpgPath);

    if (state.exportWeb) {
        if (!report.pageWritten)
            return failure(ErrorText::message(report.pageError));
        printLine(stdout, state.pathSave + outputFileName(state, QStringLiteral("html")));
    }
    return 0;
}
