// tesra-render: renders a mosaic without the window, through the same engine calls the window makes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "config.h"
#include "engine.h"
#include "errortext.h"
#include "localisation.h"
#include "parampanel.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130; // as shells report a command stopped by SIGINT


// Where this program's own lines go: standard error, or a copy of it once the decoders' own
// writes to standard error are sent away (see quietDecoders).
FILE *messages = stderr;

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
    printLine(messages, programName() + QStringLiteral(": ") + message);
    std::fputc('\n', messages);
    std::fputs(parser.helpText().toLocal8Bit().constData(), messages);
    std::exit(kExitUsage);
}

int failure(const QString &message)
{
    printLine(messages, programName() + QStringLiteral(": ") + message);
    return kExitFailure;
}

void warning(const QString &message)
{
    printLine(messages, programName() + QStringLiteral(": warning: ") + message);
}

// A printed path reaches standard output, or the run fails: whoever reads the list must not
// miss a file that was written.
bool printPath(const QString &path)
{
    errno = 0;
    printLine(stdout, path);
    return !std::ferror(stdout);
}

// Some decoders write their complaints about odd files straight to standard error, past the
// toolkit's logging (libpng's "libpng error: ..."). Standard error is then kept for this
// program's own lines: the descriptor the libraries write to goes to /dev/null. QT_LOGGING_RULES,
// set to see what the toolkit logs, leaves standard error as it is.
void quietDecoders()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    const int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FILE *copy = own >= 0 ? ::fdopen(own, "w") : nullptr;
    if (!copy || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (copy)
            std::fclose(copy);
        else if (own >= 0)
            ::close(own);
        if (null >= 0)
            ::close(null);
        return;
    }
    ::close(null);
    messages = copy;
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report is no decoder's chatter.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(own)));
#endif
}

// Why a tile folder given on the command line cannot be used, or nothing when it can.
std::optional<QString> tileFolderProblem(const QString &given)
{
    const QFileInfo info(given);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("the tile folder %1 does not exist").arg(given);
    if (!info.isDir())
        return QStringLiteral("the tile folder %1 is not a folder").arg(given);
    DIR *listing = ::opendir(QFile::encodeName(info.absoluteFilePath()).constData());
    if (!listing)
        return QStringLiteral("the tile folder %1 cannot be read: %2").arg(given, qt_error_string(errno));
    ::closedir(listing);
    return std::nullopt;
}

// Set by SIGINT and SIGTERM: the render stops at its next block, nothing is saved. A second signal
// finds the default action again and ends the program at once. Work that does not come to a
// point where it looks at the token (a read the system keeps waiting) is not waited for beyond
// kGraceSeconds: the program then ends as interrupted all the same.
CancelToken interruption;
constexpr unsigned kGraceSeconds = 10;
char graceMessage[512] = "tesra-render: interrupted\n";

extern "C" void gracePassed(int)
{
    const ssize_t written = ::write(fileno(messages), graceMessage, std::strlen(graceMessage));
    (void)written;
    ::_exit(kExitInterrupted);
}

extern "C" void interrupt(int signal)
{
    interruption.cancel();
    ::signal(signal, SIG_DFL);
    ::signal(SIGALRM, gracePassed);
    ::alarm(kGraceSeconds);
}

void catchInterruptions()
{
    struct sigaction action = {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file that outgrows the limit on file sizes is then refused by the write itself (EFBIG),
    // which the writers report and clean up after, instead of the process being killed with its
    // working file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
}

// The line gracePassed writes, worded as interrupted() words it.
void prepareGraceMessage()
{
    const QByteArray text = (programName() + QStringLiteral(": ")
                             + ErrorText::message(EngineError(EngineError::Kind::Cancelled)) + QLatin1Char('\n'))
                                .toLocal8Bit();
    if (text.size() < static_cast<qsizetype>(sizeof graceMessage))
        std::memcpy(graceMessage, text.constData(), static_cast<size_t>(text.size()) + 1);
}

int interrupted()
{
    if (isatty(fileno(messages)))
        std::fputc('\n', messages); // after the progress bar's unfinished line
    printLine(messages, programName() + QStringLiteral(": ") + ErrorText::message(EngineError(EngineError::Kind::Cancelled)));
    return kExitInterrupted;
}

// A whole number from minimum to maximum from an option, or nothing when the option is absent.
std::optional<int> intOption(const QCommandLineParser &parser, const QString &name, int minimum,
                             int maximum = std::numeric_limits<int>::max())
{
    if (!parser.isSet(name))
        return std::nullopt;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (ok && value >= minimum && value <= maximum)
        return value;
    if (maximum == std::numeric_limits<int>::max()) {
        usageError(parser, QStringLiteral("--%1 needs a whole number of at least %2, not \"%3\"")
                               .arg(name)
                               .arg(minimum)
                               .arg(parser.value(name)));
    }
    usageError(parser, QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                           .arg(name)
                           .arg(minimum)
                           .arg(maximum)
                           .arg(parser.value(name)));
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
        std::fprintf(messages, "\r%-40s [%s] %3d%%", current.left(40).toLocal8Bit().constData(),
                     bar.toLatin1().constData(), percent);
        std::fflush(messages);
    }

    void finish()
    {
        if (!shown || last < 0)
            return;
        update(100);
        std::fputc('\n', messages);
        std::fflush(messages);
        last = -1;
    }

private:
    bool shown;
    QString current;
    int last = -1;
};

int run(int argc, char *argv[])
{
    // No display is needed: pictures are decoded and encoded without a window system.
    // Left undestroyed when the toolkit lost a thread the system refused (see toolkitthreads.h):
    // its destructor would wait for that thread for ever.
    const std::unique_ptr<QCoreApplication, void (*)(QCoreApplication *)> app(
        new QCoreApplication(argc, argv), [](QCoreApplication *application) {
            if (!toolkitThreadLost())
                delete application;
        });
    const bool stderrIsTerminal = isatty(STDERR_FILENO);
    quietDecoders();
    catchInterruptions();
    MosaicState state;
    QCoreApplication::setApplicationName(programName());
    QCoreApplication::setApplicationVersion(state.programVersion);

    // The engine's errors are worded in the system's language, from the catalogue the window uses.
    QTranslator applicationTranslator;
    QTranslator toolkitTranslator;
    Localisation::installTranslators(Localisation::systemLanguage(), applicationTranslator, toolkitTranslator);
    prepareGraceMessage();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders a photo mosaic of REFERENCE from the pictures of the tile folders, as the Tesra window does.\n"
        "Writes NAME_Mosaic.jpg (.png or .tif with --format; NAME_Mosaic.html with --web; the folder NAME_Mosaic_web\n"
        "with --web-zoom) and prints the path of every file and folder written.\n"
        "With --print-size the tile and block sizes are set so that the mosaic prints at that size: its longer side\n"
        "along the reference's longer side, within the paper, the tiles --tile-cm tall; the file's resolution tag\n"
        "makes it print at exactly the size that touches the paper's edge."));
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
        {QStringLiteral("method"), QStringLiteral("How tiles are chosen: classic, or likeness (8 x 8 cells, squared error, each tile's colour pulled toward its block) (default: classic)."), QStringLiteral("classic|likeness")},
        {QStringLiteral("pull"), QStringLiteral("Likeness: share of the difference of mean colours by which each tile is pulled toward its block, 0 to 1 (default: 0.5)."), QStringLiteral("X")},
        {QStringLiteral("refine"), QStringLiteral("Likeness: improve the whole assignment after the scan (the default).")},
        {QStringLiteral("no-refine"), QStringLiteral("Likeness: keep the scan's choices.")},
        {QStringLiteral("max-uses"), QStringLiteral("Most blocks one picture may fill, either method (default: no limit)."), QStringLiteral("N")},
        {QStringLiteral("use-every-photo"), QStringLiteral("Use every picture of the library at least once.")},
        {QStringLiteral("web"), QStringLiteral("Also write the HTML page (with a JPEG or PNG mosaic: browsers show no TIFF).")},
        {QStringLiteral("web-zoom"), QStringLiteral("Also write the zoomable web page, a folder that carries the mosaic, its photos and its viewer.")},
        {QStringLiteral("no-clobber"), QStringLiteral("Refuse to replace a mosaic or page that already exists (default: replace).")},
        {QStringLiteral("recursive"), QStringLiteral("Include the pictures of the tile folders' subfolders. Hidden folders are left out; "
                                                     "links are followed only to folders inside the tile folder, and /proc, /sys "
                                                     "and /dev are never entered.")},
        {QStringLiteral("no-index"), QStringLiteral("Do not use the library index in the cache folder: every picture is decoded and kept in memory.")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("No progress bar (warnings and errors are still shown).")},
        {QStringLiteral("threads"), QStringLiteral("Worker threads, 0 for all cores (default: 0); at most %1 per core, %2 here.")
                                        .arg(kThreadsPerCore).arg(maximumThreads()), QStringLiteral("N")},
        {QStringLiteral("format"), QStringLiteral("File format of the mosaic (default: jpeg)."), QStringLiteral("jpeg|png|tiff")},
        {QStringLiteral("quality"), QStringLiteral("JPEG quality, 1 to 100 (default: 90)."), QStringLiteral("N")},
        {QStringLiteral("tiff-compression"), QStringLiteral("TIFF compression (default: deflate)."), QStringLiteral("deflate|lzw")},
        {QStringLiteral("print-size"), QStringLiteral("Size on paper: WxH, a width W or a height xH in cm, mm or in (60x90cm, 24x36in, 50cm, x70cm), "
                                                      "or A4, A3, A2, A1, A0, 30x40cm, 50x70cm, 60x90cm, 12x18in, 18x24in, 24x36in."), QStringLiteral("SIZE")},
        {QStringLiteral("dpi"), QStringLiteral("Print resolution in dots per inch, 50 to 1200 (default with --print-size: 300; "
                                               "150 or 200 suit large posters); alone, only the file's resolution tag."), QStringLiteral("N")},
        {QStringLiteral("tile-cm"), QStringLiteral("With --print-size: the tiles' height on paper in cm (default: 2)."), QStringLiteral("CM")},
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
    const QString method = parser.value(QStringLiteral("method"));
    if (parser.isSet(QStringLiteral("method")) && method != QLatin1String("classic") && method != QLatin1String("likeness"))
        usageError(parser, QStringLiteral("--method is classic or likeness, not \"%1\"").arg(method));
    const bool likeness = method == QLatin1String("likeness");
    double pull = 0.5;
    if (parser.isSet(QStringLiteral("pull"))) {
        bool ok = false;
        pull = parser.value(QStringLiteral("pull")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !(pull >= 0.0 && pull <= 1.0))
            usageError(parser, QStringLiteral("--pull needs a number from 0 to 1, not \"%1\"").arg(parser.value(QStringLiteral("pull"))));
    }
    if (parser.isSet(QStringLiteral("refine")) && parser.isSet(QStringLiteral("no-refine")))
        usageError(parser, QStringLiteral("--refine and --no-refine exclude each other"));
    if (!likeness && (parser.isSet(QStringLiteral("pull")) || parser.isSet(QStringLiteral("refine")) || parser.isSet(QStringLiteral("no-refine"))))
        usageError(parser, QStringLiteral("--pull, --refine and --no-refine belong to --method likeness"));
    const int maxUses = intOption(parser, QStringLiteral("max-uses"), 1).value_or(0);
    const std::optional<int> passes = intOption(parser, QStringLiteral("passes"), 2);
    // The file's format first: it sets the largest size a side may have.
    if (parser.isSet(QStringLiteral("format"))) {
        const std::optional<MosaicFormat> format = mosaicFormatFromName(parser.value(QStringLiteral("format")));
        if (!format)
            usageError(parser, QStringLiteral("--format is jpeg, png or tiff, not \"%1\"").arg(parser.value(QStringLiteral("format"))));
        state.mosaicFile.format = *format;
    }
    // The page shows the mosaic file itself, and browsers show no TIFF.
    if (parser.isSet(QStringLiteral("web")) && state.mosaicFile.format == MosaicFormat::Tiff)
        usageError(parser, QStringLiteral("--web makes a page that shows the mosaic in a browser, which shows no TIFF: "
                                          "use --format jpeg or png with it (--web-zoom makes its own pictures)"));
    // No size may ask for more than the format holds a side; the whole mosaic is the engine's check.
    const int sideLimit = static_cast<int>(maxMosaicSide(state.mosaicFile.format));
    const std::optional<int> blockSize = intOption(parser, QStringLiteral("block-size"), 1, sideLimit);
    const std::optional<int> tileSize = intOption(parser, QStringLiteral("tile-size"), 1, sideLimit);
    const std::optional<int> border = intOption(parser, QStringLiteral("border"), 0, sideLimit);
    const int distance = intOption(parser, QStringLiteral("distance"), 0).value_or(1);
    // More than maximumThreads() is taken as that many.
    const int threads = intOption(parser, QStringLiteral("threads"), 0).value_or(0);
    // Too low a limit on open files is said at once, rather than shown as pictures that cannot
    // be read; one that leaves no room for the library index's files does without it.
    const int spareFiles = spareFileDescriptors();
    if (spareFiles < kFileDescriptorsWithoutIndex)
        return failure(QStringLiteral("the limit on open files (%1) leaves too few to read the pictures and write the mosaic")
                           .arg(openFileLimit()));
    bool useIndex = !parser.isSet(QStringLiteral("no-index"));
    if (useIndex && spareFiles < kFileDescriptorsKeptFree) {
        warning(QStringLiteral("the limit on open files (%1) leaves too few for the library index: pictures are kept in memory instead")
                    .arg(openFileLimit()));
        useIndex = false;
    }
    // Before the library analysis, which runs its own parallel loop: the toolkit's threads are
    // made now, while nothing else runs, and the workers are as many as the open-file limit lets
    // work at once.
    state.threads = prepareThreadsForRun(threads);

    // The file: encoding and, for print, size and resolution.
    state.mosaicFile.jpegQuality = intOption(parser, QStringLiteral("quality"), kMinJpegQuality, kMaxJpegQuality).value_or(kMosaicJpegQuality);
    if (parser.isSet(QStringLiteral("tiff-compression"))) {
        const std::optional<TiffCompression> compression = tiffCompressionFromName(parser.value(QStringLiteral("tiff-compression")));
        if (!compression)
            usageError(parser, QStringLiteral("--tiff-compression is deflate or lzw, not \"%1\"").arg(parser.value(QStringLiteral("tiff-compression"))));
        state.mosaicFile.tiffCompression = *compression;
    }
    std::optional<PrintRequest> print;
    if (parser.isSet(QStringLiteral("print-size"))) {
        const std::optional<PrintSize> size = parsePrintSize(parser.value(QStringLiteral("print-size")));
        if (!size)
            usageError(parser, QStringLiteral("--print-size is WxH, W or xH in cm, mm or in (60x90cm, 24x36in, 50cm, x70cm) or a paper name "
                                              "such as A3, not \"%1\"").arg(parser.value(QStringLiteral("print-size"))));
        if (blockSize || tileSize)
            usageError(parser, QStringLiteral("--print-size sets the block and tile sizes: leave out --block-size and --tile-size"));
        print.emplace();
        print->size = *size;
    } else if (parser.isSet(QStringLiteral("tile-cm"))) {
        usageError(parser, QStringLiteral("--tile-cm needs --print-size"));
    }
    if (parser.isSet(QStringLiteral("dpi"))) {
        bool ok = false;
        const double dpi = parser.value(QStringLiteral("dpi")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || checkPrintResolution(dpi).isError())
            usageError(parser, QStringLiteral("--dpi needs a resolution from %1 to %2, not \"%3\"")
                                   .arg(kMinPrintDpi).arg(kMaxPrintDpi).arg(parser.value(QStringLiteral("dpi"))));
        if (print)
            print->dotsPerInch = dpi;
        else
            state.mosaicFile.dotsPerInch = dpi;
    }
    if (print && parser.isSet(QStringLiteral("tile-cm"))) {
        bool ok = false;
        const double tileCm = parser.value(QStringLiteral("tile-cm")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !(tileCm > 0.0) || !std::isfinite(tileCm))
            usageError(parser, QStringLiteral("--tile-cm needs a length in cm above 0, not \"%1\"").arg(parser.value(QStringLiteral("tile-cm"))));
        print->tileCm = tileCm;
    }

    // Standard error carries the progress bar and one line per failure, nothing else: the engine's
    // timing log and the decoders' complaints about odd files stay quiet (QT_LOGGING_RULES, which
    // takes precedence, brings them back, e.g. "default.debug=true").
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    ProgressBar bar(!parser.isSet(QStringLiteral("quiet")) && stderrIsTerminal);

    // Reference: decoded once here, to learn its size and whether the whole of it is there.
    const QFileInfo reference(positional.at(0));
    state.pathRef = reference.absoluteFilePath();
    EngineError why;
    bool referenceInPart = false;
    const QSize refSize = loadPicture(state.pathRef, &why, &referenceInPart).size();
    if (!refSize.isValid() || refSize.isEmpty()) {
        if (!why.isError())
            why = EngineError(EngineError::Kind::PictureUnreadable, {state.pathRef});
        return failure(ErrorText::message(why));
    }
    if (referenceInPart)
        warning(QStringLiteral("the reference picture %1 is cut short: only its first part could be decoded").arg(state.pathRef));
    state.refWidth = refSize.width();
    state.refHeight = refSize.height();
    const AutoParams automatic = automaticParameters(state.refWidth, state.refHeight, ratio, variable);
    if (tileSize || border) {
        // One tile with its border must fit, counted in 64 bits.
        const qint64 tile = tileSize.value_or(automatic.imgBaseSize);
        const qint64 edge = border.value_or(automatic.borderSize);
        const qint64 width = qint64(static_cast<double>(tile) * static_cast<double>(ratio)) + edge;
        const qint64 height = tile + edge;
        if (width > sideLimit || height > sideLimit) {
            usageError(parser, QStringLiteral("a tile with its border would be %1 x %2 pixels; a %4 holds at most %3 pixels a side")
                                   .arg(width)
                                   .arg(height)
                                   .arg(sideLimit)
                                   .arg(mosaicFormatName(state.mosaicFile.format).toUpper()));
        }
    }
    // A print size: the tile and block sizes that print at it, refused before any work when the
    // grid cannot be made.
    std::optional<PrintPlan> plan;
    if (print) {
        const PrintGeometry geometry{state.refWidth, state.refHeight, ratio, border.value_or(automatic.borderSize), variable,
                                     passes.value_or(automatic.nbPasse), state.mosaicFile.format};
        plan = planPrint(*print, geometry);
        if (!plan->ok())
            return failure(ErrorText::message(plan->error));
        if (!parser.isSet(QStringLiteral("quiet"))) {
            const QString unit = plan->unit == LengthUnit::Inch ? QStringLiteral("in") : QStringLiteral("cm");
            printLine(messages, programName()
                                    + QStringLiteral(": print %1 x %2 %3 at %4 dpi, %5 x %6 pixels; tiles %7 x %8 cm on paper")
                                          .arg(plan->printedWidth, 0, 'f', 1)
                                          .arg(plan->printedHeight, 0, 'f', 1)
                                          .arg(unit)
                                          .arg(plan->dotsPerInch, 0, 'f', 1)
                                          .arg(plan->width)
                                          .arg(plan->height)
                                          .arg(plan->tileWidthCm, 0, 'f', 2)
                                          .arg(plan->tileHeightCm, 0, 'f', 2));
        }
        if (plan->smallTiles)
            warning(QStringLiteral("tiles of %1 x %2 cm on paper are hard to recognise (under %3 cm)")
                        .arg(plan->tileWidthCm, 0, 'f', 2)
                        .arg(plan->tileHeightCm, 0, 'f', 2)
                        .arg(kSmallPrintTileCm));
    }

    if (interruption.isCancelled())
        return interrupted();

    // Output folder: checked now, made only when there is a mosaic to put in it.
    QString outputDir = parser.isSet(QStringLiteral("output-dir")) ? parser.value(QStringLiteral("output-dir"))
                                                                     : reference.absolutePath();
    outputDir = QDir::cleanPath(QDir(outputDir).absolutePath());
    const EngineError folderProblem = checkOutputFolder(outputDir);
    if (folderProblem.isError())
        return failure(ErrorText::message(folderProblem));
    if (outputDir.endsWith(QLatin1Char('/')))
        outputDir.chop(1); // the root; the file names begin with "/"
    state.pathSave = outputDir;
    state.exportWeb = parser.isSet(QStringLiteral("web"));
    state.exportWebZoom = parser.isSet(QStringLiteral("web-zoom"));
    const QString jpgPath = state.pathSave + outputFileName(state, QStringLiteral("jpg"));
    const QString pagePath = state.pathSave + outputFileName(state, QStringLiteral("html"));
    const QString zoomPath = zoomFolderPath(state);
    if (parser.isSet(QStringLiteral("no-clobber"))) {
        QStringList outputs{jpgPath};
        if (state.exportWeb)
            outputs.append(pagePath);
        if (state.exportWebZoom)
            outputs.append(zoomPath);
        for (const QString &path : std::as_const(outputs)) {
            const QFileInfo existing(path);
            if (existing.exists() || existing.isSymLink())
                return failure(ErrorText::message(EngineError(EngineError::Kind::OutputExists, {path})));
        }
    }

    state.cancel = &interruption;

    // Parameters: the window's automatic values, then what was asked explicitly. They come before
    // the library, whose analysis prepares the render's tile sizes in the index.
    state.tileVariable = variable;
    state.ratio = ratio;
    state.flip = flip;
    state.distanceMin = distance;
    state.method = likeness ? MatchMethod::Likeness : MatchMethod::Classic;
    state.pull = static_cast<float>(pull);
    state.refine = !parser.isSet(QStringLiteral("no-refine"));
    state.maxUses = maxUses;
    state.useEveryPhoto = parser.isSet(QStringLiteral("use-every-photo"));
    // The window's colour slider and ratio presets, shared with it.
    applyColorLevel(state, kColorLevels[colourLevel]);
    state.blockSize = blockSize.value_or(automatic.blockSize);
    state.imgBaseSize = tileSize.value_or(automatic.imgBaseSize);
    state.borderSize = border.value_or(automatic.borderSize);
    state.nbPasse = passes.value_or(automatic.nbPasse);
    state.paramAvance = blockSize || tileSize || border || passes || plan;
    if (plan) {
        state.blockSize = plan->blockSize;
        state.imgBaseSize = plan->imgBaseSize;
        state.mosaicFile.dotsPerInch = plan->dotsPerInch;
    }
    if (variable)
        state.blockSize = launchBlockSize(state.blockSize, state.nbPasse, ratio);

    // Tile library
    std::optional<LibraryIndex> index;
    if (useIndex) {
        index.emplace();
        index->setWarningHandler([](const QString &text) { warning(text); });
        // The window's preference, when a settings file beside the command says one.
        index->setSizeLimit(static_cast<qint64>(std::max(0, Config::value(Config::Key::IndexSizeLimit).toInt())) << 20);
        state.index = &*index;
        state.indexTileSizes = renderTileSizes(state);
    }
    const bool recursive = parser.isSet(QStringLiteral("recursive"));
    for (int i = 1; i < positional.size(); ++i) {
        const QFileInfo dir(positional.at(i));
        if (const std::optional<QString> problem = tileFolderProblem(positional.at(i)))
            return failure(*problem);
        bar.start(QStringLiteral("Reading %1").arg(QDir(dir.absoluteFilePath()).dirName()));
        const bool analysed =
            analyseBaseDir(state, QDir(dir.absoluteFilePath()), [&bar](int percent) { bar.update(percent); }, recursive);
        bar.finish();
        if (!analysed)
            break;
        const ListingSkips &skipped = state.baseDirs.last().skipped;
        if (skipped.any())
            warning(QStringLiteral("the subfolders of %1 were not all taken in: passed over %2").arg(dir.absoluteFilePath(), skipped.summary()));
        for (const QString &picture : std::as_const(state.baseDirs.last().decodedInPart))
            warning(QStringLiteral("the tile picture %1 is cut short: only its first part could be decoded").arg(picture));
        const QStringList &unreadable = state.baseDirs.last().unreadable;
        if (!unreadable.isEmpty())
            warning(QStringLiteral("%1 tile picture(s) could not be read now and are left out (%2%3); they are tried again next time")
                        .arg(unreadable.size())
                        .arg(unreadable.first(), unreadable.size() > 1 ? QStringLiteral(", ...") : QString()));
    }

    if (interruption.isCancelled())
        return interrupted();

    state.siteUrl = Config::text(Config::Key::SiteUrl);

    // Render
    int renderTime = 0;
    bar.start(QStringLiteral("Rendering"));
    // Decided here, drawn band by band as the file is written: the mosaic is never whole in memory.
    const RenderReport report = placeMosaic(state, &renderTime, [&bar](int percent) { bar.update(percent); });
    if (report.error.kind == EngineError::Kind::Cancelled)
        return interrupted();
    bar.finish();
    for (const QString &picture : report.leftOut)
        warning(QStringLiteral("the tile picture %1 could not be read when it was to be drawn: the mosaic is made without it").arg(picture));
    if (!report.ok)
        return failure(ErrorText::message(report.error));

    // The JPEG, then the page: both or neither, the previous files kept on failure.
    bar.start(QStringLiteral("Saving the mosaic"));
    const EngineError saveError = saveRender(state, report, [&bar](int percent) { bar.update(percent); });
    if (saveError.kind == EngineError::Kind::Cancelled)
        return interrupted();
    bar.finish();
    if (saveError.isError())
        return failure(ErrorText::message(saveError));
    if (report.likeness.forced > 0)
        warning(QStringLiteral("%1 blocks had no picture left outside the distance and repeat one as far from its copies as could be").arg(report.likeness.forced));
    if (!report.likeness.limitsMet)
        warning(QStringLiteral("the use limits could not all be met"));
    if (const LikenessReport q = report.likenessQuality(); q.valid) {
        // One line on standard error, quiet or not: standard output keeps only the paths.
        printLine(messages, QStringLiteral("likeness: PSNR %1 dB, SSIM %2, %3 pictures used, at most %4 times each, %5 copies closer than the distance")
                                .arg(q.psnr, 0, 'f', 2)
                                .arg(q.ssim, 0, 'f', 3)
                                .arg(q.distinct)
                                .arg(q.largestUse)
                                .arg(q.closeCopies));
    }
    if (!printPath(jpgPath) || (state.exportWeb && !printPath(pagePath)) || (state.exportWebZoom && !printPath(zoomPath)))
        return failure(QStringLiteral("cannot write to standard output: %1").arg(qt_error_string(errno)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return failure(QStringLiteral("not enough memory for this render"));
    } catch (const std::system_error &error) {
        return failure(QStringLiteral("the system refused: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}
