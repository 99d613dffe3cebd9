// quiltwell-join: the join of the window, from the command line.
#include "cli/standardstreams.h"
#include "engine/joinjob.h"
#include "engine/processsettings.h"
#include "imagelist/folderwalk.h"
#include "version.h"

#include <QColor>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit statuses main returns, as the help text lists them. 130 follows the shell's habit of
// 128 plus the signal number, with SIGINT being 2. A join cancelled by SIGTERM also ends with 130,
// because finished only sees that the job was cancelled, not which signal did it.
enum ExitCode { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitInterrupted = 130 };

// Ctrl-C and SIGTERM write a byte here; the event loop reads it and cancels the join, as a
// signal handler itself may do next to nothing.
int g_signalPipe[2] = {-1, -1};

// Runs as the signal handler, so it only calls write, which may be used inside one. The pipe was
// made with O_NONBLOCK, so a full pipe drops the byte rather than blocking the handler. One byte
// waiting is enough to wake the notifier, which is why the result of write is ignored.
extern "C" void onInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Printed whole by main on an exact -h or --help, before parse runs. The limits and defaults it
// quotes (16383, 65500, quality 92, level 1, #F0F0F0) are plain text that no code reads. A change
// to the engine's defaults needs this text changed by hand.
const char* const kHelp =
    "Usage: quiltwell-join [OPTION]... PATH...\n"
    "Joins pictures (JPEG, PNG, HEIF, TIFF, WebP, BMP, GIF) edge to edge or in a grid\n"
    "into one JPEG, PNG, TIFF or 24-bit Windows bitmap file.\n"
    "\n"
    "Each PATH is one picture, in order; a folder stands for the pictures in its tree\n"
    "(all files, or those ending in --ext), level by level; '-' is one picture read\n"
    "from standard input.\n"
    "\n"
    "  --vertical         one above the other, left edges aligned\n"
    "                     (default: side by side, top edges aligned)\n"
    "  --reduce PCT       reduce every picture to PCT percent (1 to 100)\n"
    "                     (default: every picture at its own size)\n"
    "  -o, --output PATH  the file to write (default: ./joined.jpg, a JPEG); '-'\n"
    "                     writes the picture to standard output (--format, or JPEG)\n"
    "  --ext EXT          in folders, take only files ending in .EXT\n"
    "  --from FILE        read more paths from FILE, one a line ('-' for standard\n"
    "                     input)\n"
    "  --list             print the entries the paths give, one full path a line, and\n"
    "                     join nothing\n"
    "  --quiet            no progress and no notes, only errors\n"
    "  --verbose          each picture as it is placed, the figures at the end\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Output:\n"
    "  --format FORMAT    bmp, jpeg, png or tiff, whatever the output's name says\n"
    "                     (default: by its extension: .jpg/.jpeg, .png, .tif/.tiff,\n"
    "                     .bmp); --format bmp writes the window's 24-bit bitmap\n"
    "  --quality Q        JPEG quality, 1 to 100 (default: 92)\n"
    "  --chroma SAMPLING  JPEG colour resolution: 420 (half, the default) or 444\n"
    "                     (full, keeps text in screenshots sharp)\n"
    "  --compression N    PNG and TIFF deflate level, 0 (stored) to 9 (smallest)\n"
    "                     (default: 1, the fastest that compresses)\n"
    "  --piece-width N    cut rows wider than N pixels into pieces (default: 16383;\n"
    "                     at most 65500 for JPEG)\n"
    "  --lossless         JPEG only: require the join to be assembled from the\n"
    "                     pictures' coded data without decoding (a column of\n"
    "                     JPEGs of one width and one camera's tables); refused\n"
    "                     with the reason when it cannot be. Such a join is\n"
    "                     always made this way; --plan tells which way a join goes\n"
    "  --strip            write no metadata (by default: the sRGB colour tag, the\n"
    "                     earliest capture date and the pictures' common resolution)\n"
    "\n"
    "Layout:\n"
    "  --across N         a grid: N pictures a row, rows stacked (with --vertical:\n"
    "                     N a column, columns side by side); a cell is as wide as\n"
    "                     its column's widest and as high as its row's tallest\n"
    "                     picture. A grid too long for the format is cut between\n"
    "                     rows into pieces\n"
    "  --gap PX           PX pixels between neighbouring pictures, rows and columns\n"
    "  --margin PX        PX pixels around the whole picture (around each piece)\n"
    "  --background COLOUR  #RRGGBB, #RGB or a CSS colour name for gaps, margins,\n"
    "                     empty cell area and under transparent pixels\n"
    "                     (default: #F0F0F0)\n"
    "  --align WHERE      start, centre or end: where a picture sits across its\n"
    "                     row (top/centre/bottom), its column (left/centre/right)\n"
    "                     or in its grid cell (default: start)\n"
    "  --fit [PX]         scale every picture, aspect kept, to one height across\n"
    "                     (one width down): the smallest picture's, or PX; after\n"
    "                     --reduce. Fitted rows are packed, shorter rows placed by\n"
    "                     --align\n"
    "  --justify          scale each fitted row so that all come out exactly as\n"
    "                     wide as the widest, gaps included (implies --fit)\n"
    "  --plan             print each file a join would write (name, width x height,\n"
    "                     megapixels, bytes), the pieces and the estimated peak\n"
    "                     memory; reads only headers, writes nothing. The same\n"
    "                     check refuses a join up front that a format or this\n"
    "                     machine cannot hold\n"
    "\n"
    "Side by side, a row stays at most 16383 pixels wide: a wider join is cut into\n"
    "pieces named OUTPUT-1, OUTPUT-2, ... (joined-1.jpg, joined-2.jpg, ...), and then\n"
    "nothing is written under OUTPUT itself. A picture wider than that makes a piece\n"
    "of its own, so one picture alone is written as OUTPUT-1. Pieces of an earlier\n"
    "join numbered beyond the last one written stay, and are named on standard error.\n"
    "\n"
    "The output is written to a temporary file beside it and renamed into place when\n"
    "complete: a failed or interrupted join never harms an existing file.\n"
    "\n"
    "A picture that cannot be loaded is reported on standard error and left out.\n"
    "Exit status: 0 all joined, 1 some pictures or files failed (the rest is still\n"
    "joined), 2 usage error, 130 interrupted.\n";

// Every message goes to standard error, prefixed with the program name. qPrintable converts the
// text through the local 8-bit encoding.
void printError(const QString& text) {
    std::fprintf(stderr, "quiltwell-join: %s\n", qPrintable(text));
}

// Draws a progress bar of 40 cells, redrawn in place with a carriage return. m_open records
// whether a bar is still on the terminal line, so that clear() wipes it before an error message is
// printed over it.
class ProgressLine {
public:
    // The bar is drawn only when wanted and standard error is a terminal. Standard error sent to a
    // file or pipe gets no carriage-return lines at all.
    explicit ProgressLine(bool wanted)
        : m_shown(wanted && ::isatty(STDERR_FILENO) == 1) {}
    void show(int percent) {
        if (!m_shown)
            return;
        constexpr int width = 40;
        // Integer division rounds the cell count down: 37 percent gives 37 * 40 / 100 = 14 '#' and
        // 26 spaces. percent is taken to lie from 0 to 100.
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, ' ').constData(), percent);
        std::fflush(stderr);
        // Marks the line as holding a bar, so that the next clear() has something to wipe.
        m_open = true;
    }
    void clear() {
        if (m_open)
            std::fprintf(stderr, "\r%*s\r", 48, "");
        m_open = false;
    }

private:
    bool m_shown;
    bool m_open = false;
};

// Quiet drops the bar and the decode notes. Verbose adds a line for each placed picture and the
// figures printed at the end.
enum class Talk { Quiet, Normal, Verbose };

// What parse hands to main. A non-empty error means a usage error, and the other fields may then
// be only partly filled.
struct Arguments {
    qw::JoinRequest request;
    bool listOnly = false;
    bool planOnly = false;
    Talk talk = Talk::Normal;
    // Each folder a walk could not read is counted here. Any count above zero turns an otherwise
    // complete join or listing into exit status 1.
    int unreadableFolders = 0;
    // Only counted with --list, where a path that does not exist is reported and skipped. Any
    // count above zero makes the listing end with status 2.
    int missingPaths = 0; // with --list
    QString error;
    // `-o -` and an input `-` go through files in here: the engine writes only files, and a
    // picture on a pipe has to be read whole before its header says where it goes.
    std::shared_ptr<QTemporaryDir> scratch;
    // Set when -o is '-'. After that, request.outputPath names the scratch file, not '-'.
    bool toStandardOutput = false;
    // Empty unless a '-' picture was copied into the scratch folder. shownPaths uses it to put the
    // words "standard input" back into messages.
    QString standardInputCopy; // the file holding the picture read from standard input
};

// --- Output format and its settings -----------------------------------------------------------
struct FormatOptions {
    // An option built with a value name takes a value; lossless has none, so it is a switch. all()
    // both registers these options and feeds unknownOption, so a new option must be added there
    // too.
    QCommandLineOption format{QStringLiteral("format"), {}, QStringLiteral("FORMAT")};
    QCommandLineOption quality{QStringLiteral("quality"), {}, QStringLiteral("Q")};
    QCommandLineOption chroma{QStringLiteral("chroma"), {}, QStringLiteral("SAMPLING")};
    QCommandLineOption compression{QStringLiteral("compression"), {}, QStringLiteral("N")};
    QCommandLineOption pieceWidth{QStringLiteral("piece-width"), {}, QStringLiteral("N")};
    QCommandLineOption lossless{QStringLiteral("lossless")};
    QList<QCommandLineOption> all() const {
        return {format, quality, chroma, compression, pieceWidth, lossless};
    }
};

// Shared by the error for a bad --format and the error for an output name whose format cannot be
// told.
const char* const kFormatNames = "bmp, jpeg, png or tiff";

// A whole number from `low` to `high`, or an error naming the option, what it wants and what is
// wrong with the text: not a number at all, negative, or out of range.
bool wholeNumber(const QString& option, const QString& text, int low, int high, int* value,
                 QString& error, const char* what = "a whole number") {
    // toLongLong alone decides whether the text is a number. The pattern also requires the whole
    // text to be an optional sign followed by digits, so nothing else toLongLong might take gets
    // through.
    static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]+$"));
    bool ok = false;
    // Parsing as qlonglong lets an int-sized range check report a value such as 5000000000 as out
    // of range instead of as unreadable. A number too long even for qlonglong still matches the
    // pattern and falls to the last message.
    const qlonglong number = text.toLongLong(&ok);
    // *value is written only on success, so a failed option leaves the request's default as it
    // was.
    if (ok && number >= low && number <= high && integer.match(text).hasMatch()) {
        *value = static_cast<int>(number);
        return true;
    }
    const QString wants = QStringLiteral("--%1 wants %2 from %3 to %4")
                              .arg(option, QLatin1String(what))
                              .arg(low)
                              .arg(high);
    // The messages, traced for --quality 1 to 100: "2.5" gives "--quality wants a whole number
    // from 1 to 100; '2.5' is not a whole number". "-5" gives "..., not the negative number -5".
    // "0" gives "..., not 0".
    if (!integer.match(text).hasMatch())
        error = QStringLiteral("%1; '%2' is not a whole number").arg(wants, text);
    else if (text.startsWith(QLatin1Char('-')))
        error = QStringLiteral("%1, not the negative number %2").arg(wants, text);
    else
        error = QStringLiteral("%1, not %2").arg(wants, text);
    return false;
}

bool wholeNumber(const QCommandLineParser& parser, const QCommandLineOption& option, int low,
                 int high, int* value, QString& error) {
    // names().constFirst() is the name without its dashes, for example "quality", and the message
    // adds "--" itself.
    return wholeNumber(option.names().constFirst(), parser.value(option), low, high, value, error);
}

// The format goes by the output's extension unless --format names one; the window's bitmap is
// --format bmp, whatever the name.
bool applyFormatOptions(const QCommandLineParser& parser, const FormatOptions& options,
                        qw::JoinRequest& request, QString& error) {
    // An explicit --format wins over the extension and is matched case-insensitively, with jpg and
    // tif accepted as aliases. The error quotes the text as the user typed it, not the lowercased
    // form.
    if (parser.isSet(options.format)) {
        static const QMap<QString, qw::OutputFormat> named = {
            {QStringLiteral("bmp"), qw::OutputFormat::Bmp},
            {QStringLiteral("jpeg"), qw::OutputFormat::Jpeg},
            {QStringLiteral("jpg"), qw::OutputFormat::Jpeg},
            {QStringLiteral("png"), qw::OutputFormat::Png},
            {QStringLiteral("tiff"), qw::OutputFormat::Tiff},
            {QStringLiteral("tif"), qw::OutputFormat::Tiff}};
        const QString name = parser.value(options.format).toLower();
        if (!named.contains(name)) {
            error = QStringLiteral("--format wants %1, not '%2'")
                        .arg(QLatin1String(kFormatNames), parser.value(options.format));
            return false;
        }
        request.format = named.value(name);
    } else {
        // With -o -, outputPath is already the scratch file ending in .jpg, so JPEG is what the
        // name yields there.
        bool known = false;
        request.format = qw::formatForPath(request.outputPath, &known);
        if (!known) {
            error = QStringLiteral("cannot tell the format from the name '%1': end it in .jpg, "
                                   ".jpeg, .png, .tif, .tiff or .bmp, or give --format (%2)")
                        .arg(request.outputPath, QLatin1String(kFormatNames));
            return false;
        }
    }
    // Only options that were given overwrite the writer settings, and each is range-checked on the
    // way in.
    qw::WriterOptions& writing = request.writerOptions;
    if (parser.isSet(options.quality) &&
        !wholeNumber(parser, options.quality, 1, 100, &writing.quality, error))
        return false;
    if (parser.isSet(options.chroma)) {
        const QString chroma = parser.value(options.chroma);
        if (chroma != QLatin1String("420") && chroma != QLatin1String("444")) {
            error = QStringLiteral("--chroma wants 420 or 444, not '%1'").arg(chroma);
            return false;
        }
        // "444" turns full colour resolution on and "420" turns it off; with no --chroma the
        // request's default stays.
        writing.chroma444 = chroma == QLatin1String("444");
    }
    if (parser.isSet(options.compression) &&
        !wholeNumber(parser, options.compression, 0, 9, &writing.compression, error))
        return false;
    // Checked only after the format is settled. "--lossless -o x.png" is refused, while
    // "--lossless --format jpeg -o x.png" passes.
    request.lossless = parser.isSet(options.lossless);
    if (request.lossless && request.format != qw::OutputFormat::Jpeg) {
        error = QStringLiteral("--lossless needs JPEG output");
        return false;
    }
    // The upper bound depends on the chosen format, which is why this check has to follow the
    // format choice.
    if (parser.isSet(options.pieceWidth)) {
        if (!wholeNumber(parser, options.pieceWidth, 1, qw::formatMaxSide(request.format),
                         &request.pieceWidth, error))
            return false;
    }
    return true;
}
// --- Layout ------------------------------------------------------------------------------------
struct LayoutFlags {
    QCommandLineOption across{QStringLiteral("across"), {}, QStringLiteral("N")};
    QCommandLineOption gap{QStringLiteral("gap"), {}, QStringLiteral("PX")};
    QCommandLineOption margin{QStringLiteral("margin"), {}, QStringLiteral("PX")};
    QCommandLineOption background{QStringLiteral("background"), {}, QStringLiteral("COLOUR")};
    QCommandLineOption align{QStringLiteral("align"), {}, QStringLiteral("WHERE")};
    QCommandLineOption fit{QStringLiteral("fit")};
    // No help line describes this option. withFitLength rewrites "--fit PX" and "--fit=PX" into
    // it.
    QCommandLineOption fitTo{QStringLiteral("fit-to"), {}, QStringLiteral("PX")};
    QCommandLineOption justify{QStringLiteral("justify")};
    QCommandLineOption plan{QStringLiteral("plan")};
    // Serves both parser.addOptions and the unknown-option check in parse.
    QList<QCommandLineOption> all() const {
        return {across, gap, margin, background, align, fit, fitTo, justify, plan};
    }
};

// --fit takes an optional PX, which the parser cannot: "--fit 300" and "--fit=300" become
// --fit-to, a bare --fit stays a switch. What looks like a number, negative or broken ("-5",
// "2.5") is taken as the length too, so that it is told as a bad length rather than as an
// option or a missing file.
QStringList withFitLength(const QStringList& arguments) {
    // The pattern takes a sign, digits and an optional decimal part written with '.' or ','.
    // "300", "-5", "2.5" and "2," match; ".5" and "big" do not.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+([.,][0-9]*)?$"));
    QStringList out;
    // The program name at index 0 is copied like any other word, as both later checks skip it
    // themselves.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // "--fit=" with nothing after it becomes "--fit-to" with an empty value. wholeNumber then
        // rejects that as not a whole number.
        if (argument.startsWith(QLatin1String("--fit="))) {
            out << QStringLiteral("--fit-to") << argument.mid(6);
        } else if (argument == QLatin1String("--fit") && i + 1 < arguments.size() &&
                   number.match(arguments[i + 1]).hasMatch()) {
            out << QStringLiteral("--fit-to") << arguments[++i];
        } else {
            out << argument;
        }
    }
    return out;
}

// #RRGGBB, #RGB or a CSS colour name, as the help says; no alpha, nothing else QColor would take.
bool parseColour(const QString& text, QRgb* colour) {
    // Either form of the hex pattern is accepted. Names are trimmed and lowercased first, so " Red
    // " is taken as red.
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    const QString name = text.trimmed().toLower();
    // "transparent" is in QColor's list of names but carries no colour, so it is refused along
    // with anything outside that list.
    if (!hex.match(name).hasMatch() &&
        (!QColor::colorNames().contains(name) || name == QLatin1String("transparent")))
        return false;
    *colour = QColor::fromString(name).rgb() & 0xFFFFFF;
    return true;
}

bool applyLayoutOptions(const QCommandLineParser& parser, const LayoutFlags& flags,
                        qw::JoinRequest& request, QString& error) {
    // 1 << 20 is 1048576, the shared upper bound for --across, --gap and --margin.
    constexpr int big = 1 << 20;
    if (parser.isSet(flags.across) &&
        !wholeNumber(parser, flags.across, 1, big, &request.across, error))
        return false;
    // Gap and margin may be 0; across must be at least 1.
    if (parser.isSet(flags.gap) && !wholeNumber(parser, flags.gap, 0, big, &request.gap, error))
        return false;
    if (parser.isSet(flags.margin) &&
        !wholeNumber(parser, flags.margin, 0, big, &request.margin, error))
        return false;
    if (parser.isSet(flags.background) &&
        !parseColour(parser.value(flags.background), &request.background)) {
        error = QStringLiteral("--background wants #RRGGBB, #RGB or a CSS colour name, not '%1'")
                    .arg(parser.value(flags.background));
        return false;
    }
    if (parser.isSet(flags.align)) {
        // Both spellings, centre and center, give Align::Centre.
        static const QMap<QString, qw::Align> named = {
            {QStringLiteral("start"), qw::Align::Start},
            {QStringLiteral("centre"), qw::Align::Centre},
            {QStringLiteral("center"), qw::Align::Centre},
            {QStringLiteral("end"), qw::Align::End}};
        const QString name = parser.value(flags.align).toLower();
        if (!named.contains(name)) {
            error = QStringLiteral("--align wants start, centre or end, not '%1'")
                        .arg(parser.value(flags.align));
            return false;
        }
        request.align = named.value(name);
    }
    request.justify = parser.isSet(flags.justify);
    // --justify implies fitting, and so does a --fit given with a length, which arrives here as
    // fit-to.
    request.fit = parser.isSet(flags.fit) || parser.isSet(flags.fitTo) || request.justify;
    // The name passed is "fit" because the user typed --fit; fit-to is only its rewritten form.
    // The bound is the format's largest side, which is why layout is applied after the format.
    if (parser.isSet(flags.fitTo) &&
        !wholeNumber(QStringLiteral("fit"), parser.value(flags.fitTo), 1,
                     qw::formatMaxSide(request.format), &request.fitLength, error))
        return false;
    return true;
}

// What a join would write, from the headers; true when it could go ahead.
bool printPlan(const qw::JoinPlan& plan) {
    // Problems with single pictures go to standard error, while the files and figures go to
    // standard output.
    QTextStream out(stdout);
    for (const QString& problem : plan.unusable)
        printError(problem);
    // Each file line shows its size in megapixels: 4000 x 3000 prints "12.00 MP".
    for (const auto& file : plan.files)
        out << QDir::toNativeSeparators(file.path) << "  " << file.width << " x " << file.height
            << "  " << QString::number(double(file.width) * double(file.height) / 1e6, 'f', 2)
            << " MP  " << file.bytes << " bytes\n";
    // A single uncut file counts as 0 pieces. A single file that was cut counts as 1, matching the
    // help's OUTPUT-1 for one oversized picture.
    const bool pieces = plan.files.size() > 1 || (plan.files.size() == 1 && plan.cut);
    out << "pieces: " << (pieces ? qsizetype(plan.files.size()) : 0) << '\n';
    // The path line picks its text in order: requantised first, then not lossless, then lossless
    // with or without coefficients coded again. It is printed only when there are files to
    // describe.
    if (!plan.files.empty())
        out << "path: "
            << (plan.requantised
                    ? QStringLiteral("coefficients requantised to the output's tables and coded "
                                     "again, nothing decoded (not lossless: %1)")
                          .arg(plan.notLossless)
                : !plan.lossless
                    ? QStringLiteral("decode and encode (not lossless: %1)").arg(plan.notLossless)
                : plan.notCopied.isEmpty()
                    ? QStringLiteral("lossless (coded data copied, nothing decoded)")
                    : QStringLiteral("lossless (coefficients coded again, nothing decoded; "
                                     "not copied: %1)")
                          .arg(plan.notCopied))
            << '\n';
    // Shown in whole MiB: a peakBytes of 157286400 prints "150 MiB".
    out << "estimated peak memory: "
        << QString::number(double(plan.peakBytes) / double(1 << 20), 'f', 0) << " MiB\n";
    // Flushed before the refusal is printed, so that on a terminal the plan appears above the
    // reason it was refused.
    out.flush();
    if (!plan.refusal.isEmpty())
        printError(plan.refusal);
    // The plan counts as good only with no refusal, no unusable picture and at least one file to
    // write.
    return plan.refusal.isEmpty() && plan.unusable.isEmpty() && !plan.files.empty();
}
// ------------------------------------------------------------------------------------------------

bool readPaths(const QString& name, QStringList& paths, QString& error) {
    // Lines are appended after whatever paths came before, so the order given is kept. A '-' name
    // reads the list from standard input.
    QFile file;
    const bool opened = name == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        error = QStringLiteral("cannot read the list %1: %2").arg(name, file.errorString());
        return false;
    }
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Every trailing '\n' and '\r' is removed, so lists with CRLF line ends work.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // A single line that is not UTF-8 fails the whole list, with no paths taken from later
        // lines.
        if (!qw::cli::isUtf8(line)) {
            error = qw::cli::notUtf8(line);
            return false;
        }
        // Blank and whitespace-only lines are skipped. Other lines are kept untrimmed, so leading
        // spaces stay part of the name.
        if (!line.trimmed().isEmpty())
            paths << QString::fromUtf8(line);
    }
    return true;
}

// An option's names, and whether it takes a value, judged by whether it has a value name.
struct KnownOption {
    QStringList names;
    bool takesValue;
};

// QCommandLineParser names an unknown option without its dashes, and a bundle of short options
// only by one letter; this tells the first unknown option as it was typed, or "".
QString unknownOption(const QStringList& arguments, const QList<QCommandLineOption>& options) {
    std::vector<KnownOption> known;
    for (const QCommandLineOption& option : options)
        known.push_back({option.names(), !option.valueName().isEmpty()});
    const auto find = [&](const QString& name) -> const KnownOption* {
        for (const KnownOption& option : known)
            if (option.names.contains(name))
                return &option;
        return nullptr;
    };
    // Starts at 1 to skip the program name. Everything after "--" is positional, so the scan stops
    // there.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        // A lone "-" is a picture on standard input, and words without a leading dash are
        // positional; neither can be an option.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const bool isLong = argument.startsWith(QLatin1String("--"));
        // "--quality=90" is looked up as "quality" and reported as "--quality". A short word such
        // as "-oout.jpg" is looked up by its first letter, "o".
        const QString typed = isLong ? argument.section(QLatin1Char('='), 0, 0) : argument;
        const KnownOption* option = find(isLong ? typed.mid(2) : argument.mid(1, 1));
        // "-oFILE" is -o with its value; "-hx" is no option of ours.
        if (!option || (!isLong && argument.size() > 2 && !option->takesValue))
            return typed;
        const bool valueAttached =
            isLong ? argument.contains(QLatin1Char('=')) : argument.size() > 2;
        // A value in the next word is stepped over, so "--gap -5" does not mistake "-5" for an
        // option.
        if (option->takesValue && !valueAttached)
            ++i;
    }
    return {};
}

// The files a join writes: the output and its pieces. A folder walk that met them would feed a
// join's result into the next run, and an input named as the output would be replaced.
class OwnOutput {
public:
    // The output is identified by its absolute path, its file name and, when it already exists,
    // its device and inode.
    explicit OwnOutput(const QString& output)
        : m_path(QFileInfo(output).absoluteFilePath())
        , m_name(QFileInfo(m_path).fileName())
        , m_identity(identity(m_path)) {
        // Any piece number stands where piecePath puts one.
        const QString marker = QStringLiteral("-1234567890");
        // With joined.jpg this is joined-1234567890.jpg. Cutting at the marker gives the pattern
        // ^joined-[0-9]+\.jpg$, where escape() makes the dots match only dots.
        const QString piece = qw::piecePath(m_name, 1234567890);
        const qsizetype at = piece.lastIndexOf(marker);
        m_pieceNames.setPattern(QLatin1Char('^') + QRegularExpression::escape(piece.left(at)) +
                                QStringLiteral("-[0-9]+") +
                                QRegularExpression::escape(piece.mid(at + marker.size())) +
                                QLatin1Char('$'));
        // The absolute path minus the file name, so the folder keeps its trailing '/'.
        m_folder = m_path.left(m_path.size() - m_name.size());
    }
    // Matching the device and inode catches the output reached through a symlink, a hard link or
    // another spelling. If the output did not exist at construction, stat failed and only the
    // absolute paths are compared.
    bool isOutput(const QString& path) const {
        const std::pair<dev_t, ino_t> id = identity(path);
        if (m_identity.second != 0 && id == m_identity)
            return true;
        return QFileInfo(path).absoluteFilePath() == m_path;
    }
    // For the entries of a folder walk, which are full paths: the names are compared first, so
    // only an entry named like the output or a piece of it costs a look at the file itself.
    bool isOwn(const QString& path) const {
        // Entries are split at the last '/', which holds for the full paths a folder walk yields.
        const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (name == m_name)
            return isOutput(path);
        // A piece-like name in the output's own folder counts as own without a stat. In another
        // folder it counts only if that folder's file with the output's name is the output itself,
        // as when the same folder is reached through a symlink. With /a/joined.jpg, the entry
        // /c/joined-3.jpg of an unrelated /c is kept.
        return m_pieceNames.match(name).hasMatch() &&
               (QStringView(path).left(path.size() - name.size()) == m_folder ||
                isOutput(path.left(path.size() - name.size()) + m_name));
    }

private:
    // stat follows symlinks, so a link to the output yields the output's identity. {0, 0} stands
    // for a path that cannot be looked at.
    static std::pair<dev_t, ino_t> identity(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {0, 0};
        return {st.st_dev, st.st_ino};
    }

    QString m_path;
    QString m_name;
    QString m_folder; // with its trailing separator
    std::pair<dev_t, ino_t> m_identity;
    QRegularExpression m_pieceNames;
};

// Checks run in an order that matters: unknown options before the parser so that errors name them
// as typed, output before format, and format before layout because layout bounds depend on the
// format. Paths are expanded last, once the output to protect from itself is known.
Arguments parse(const QStringList& arguments) {
    Arguments parsed;
    QCommandLineParser parser;
    // -oFILE as getopt reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption vertical(QStringLiteral("vertical"));
    const QCommandLineOption reduce(QStringLiteral("reduce"), {}, QStringLiteral("PCT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("PATH"));
    const QCommandLineOption ext(QStringLiteral("ext"), {}, QStringLiteral("EXT"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("FILE"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption verbose(QStringLiteral("verbose"));
    const QCommandLineOption strip(QStringLiteral("strip"));
    // help and version are not given to the parser, since main answers the exact words -h, --help
    // and --version before parse runs. They are listed below only so unknownOption counts them as
    // known.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({vertical, reduce, output, ext, from, list, quiet, verbose, strip});
    const FormatOptions formatOptions;
    parser.addOptions(formatOptions.all());
    const LayoutFlags layoutFlags;
    parser.addOptions(layoutFlags.all());
    // Both checks and the parser see the rewritten arguments, so --fit-to is known to all of them.
    const QStringList given = withFitLength(arguments);
    QList<QCommandLineOption> everyOption = formatOptions.all() + layoutFlags.all();
    everyOption << vertical << reduce << output << ext << from << list << quiet << verbose << strip
                << help << version;
    // Run before parser.parse so that an unknown option is reported the way it was typed.
    if (const QString unknown = unknownOption(given, everyOption); !unknown.isEmpty()) {
        parsed.error = QStringLiteral("unknown option '%1'").arg(unknown);
        return parsed;
    }
    // What is left for the parser's own text is mainly an option missing its value, such as a
    // trailing --quality.
    if (!parser.parse(given)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet(quiet) && parser.isSet(verbose)) {
        parsed.error = QStringLiteral("--quiet and --verbose cannot go together");
        return parsed;
    }
    parsed.talk = parser.isSet(quiet)     ? Talk::Quiet
                  : parser.isSet(verbose) ? Talk::Verbose
                                          : Talk::Normal;
    parsed.request.writeMetadata = !parser.isSet(strip);
    qw::JoinRequest& request = parsed.request;
    parsed.listOnly = parser.isSet(list);
    request.formation =
        parser.isSet(vertical) ? qw::Formation::Vertical : qw::Formation::Horizontal;
    if (parser.isSet(reduce)) {
        if (!wholeNumber(QStringLiteral("reduce"), parser.value(reduce), 1, 100, &request.percent,
                         parsed.error, "a whole percentage"))
            return parsed;
        request.reduced = true;
    }
    // The default output is a file in the current folder.
    request.outputPath = parser.isSet(output) ? parser.value(output) : QStringLiteral("joined.jpg");
    const QStringList positional = parser.positionalArguments();
    const bool readsStandardInput = positional.contains(QStringLiteral("-"));
    // Counts '-' as a picture and as a --from list together: "photo.jpg - --from -" is refused
    // because standard input can only be read once.
    if (positional.count(QStringLiteral("-")) + parser.values(from).count(QStringLiteral("-")) >
        1) {
        parsed.error = QStringLiteral("standard input can be read once: give '-' once, as a "
                                      "picture or as --from -");
        return parsed;
    }
    parsed.toStandardOutput = request.outputPath == QLatin1String("-");
    // The scratch folder is made only when a pipe is involved and something will really be joined;
    // --list reads no picture and writes nothing. QTemporaryDir removes the folder when the last
    // shared owner is destroyed.
    if ((parsed.toStandardOutput || readsStandardInput) && !parsed.listOnly) {
        parsed.scratch = std::make_shared<QTemporaryDir>(QDir::tempPath() +
                                                         QStringLiteral("/quiltwell-join-XXXXXX"));
        if (!parsed.scratch->isValid()) {
            parsed.error = QStringLiteral("cannot make a temporary folder in %1: %2")
                               .arg(QDir::tempPath(), parsed.scratch->errorString());
            return parsed;
        }
    }
    if (parsed.toStandardOutput) {
        // --plan writes no picture, so it may go ahead with standard output on a terminal.
        if (::isatty(STDOUT_FILENO) == 1 && !parser.isSet(layoutFlags.plan)) {
            parsed.error = QStringLiteral("-o - would write the picture to the terminal; send "
                                          "standard output to a file or a pipe");
            return parsed;
        }
        // No name to go by: JPEG unless --format says otherwise.
        request.outputPath = parsed.scratch ? parsed.scratch->filePath(QStringLiteral("joined.jpg"))
                                            : QStringLiteral("joined.jpg");
    }
    // An empty -o "" or the name of an existing folder is refused before anything is planned.
    if (request.outputPath.isEmpty() || QFileInfo(request.outputPath).isDir()) {
        parsed.error =
            QStringLiteral("the output must name a file, not '%1'").arg(request.outputPath);
        return parsed;
    }
    // The || stops at the first failure, so layout options are checked only once the format is
    // valid.
    if (!applyFormatOptions(parser, formatOptions, request, parsed.error) ||
        !applyLayoutOptions(parser, layoutFlags, request, parsed.error))
        return parsed;
    parsed.planOnly = parser.isSet(layoutFlags.plan);
    QStringList paths = positional;
    // Each --from list is read in the order given, and its paths land after the positional ones.
    for (const QString& name : parser.values(from))
        if (!readPaths(name, paths, parsed.error))
            return parsed;
    if (paths.isEmpty()) {
        parsed.error = QStringLiteral("no pictures given");
        return parsed;
    }
    // Built from the final output path, so with -o - it guards the scratch file.
    const OwnOutput own(request.outputPath);
    for (const QString& name : paths) {
        // --list prints '-' as it stands. Otherwise the picture is read whole into the scratch
        // file "stdin", and that file is joined in its place.
        if (name == QLatin1String("-")) {
            if (parsed.listOnly) {
                request.paths << name;
                continue;
            }
            parsed.standardInputCopy = parsed.scratch->filePath(QStringLiteral("stdin"));
            if (!qw::cli::copyStandardInput(parsed.standardInputCopy, parsed.error))
                return parsed;
            request.paths << parsed.standardInputCopy;
            continue;
        }
        // Entries are full paths, as in the window's list, whatever folder the command runs in.
        const QString path = QFileInfo(name).absoluteFilePath();
        // Outside --list a missing path is not checked here; it goes into the request like any
        // other file.
        if (parsed.listOnly && !QFileInfo::exists(path)) {
            printError(QStringLiteral("%1 does not exist").arg(name));
            ++parsed.missingPaths;
            continue;
        }
        if (!QFileInfo(path).isDir()) {
            // An input that is the output is refused outright, whereas folder entries that are the
            // output or its pieces are skipped quietly below. With --list nothing is written, so
            // nothing needs protecting.
            if (!parsed.listOnly && own.isOutput(path)) {
                parsed.error = QStringLiteral("the output '%1' is also an input; it would be "
                                              "replaced by the join")
                                   .arg(request.outputPath);
                return parsed;
            }
            request.paths << path;
            continue;
        }
        // With --ext only files with that ending are taken; otherwise the folder is expanded the
        // same way as a drop in the window.
        const qw::WalkResult walk = parser.isSet(ext)
                                        ? qw::scanFolderForExtension(path, parser.value(ext))
                                        : qw::expandDroppedPaths({path});
        for (const QString& entry : walk.entries)
            if (!own.isOwn(entry))
                request.paths << entry;
        for (const QString& unreadable : walk.unreadable)
            printError(QStringLiteral("cannot read %1").arg(unreadable));
        // Unreadable folders are reported and counted, while the readable part of the walk is
        // still used.
        parsed.unreadableFolders += static_cast<int>(walk.unreadable.size());
    }
    // --list with nothing found is no error; it just prints nothing.
    if (request.paths.isEmpty() && !parsed.listOnly)
        parsed.error = QStringLiteral("the folders given hold no pictures");
    return parsed;
}

// The temporary files behind `-` and `-o -` are named as what they stand for.
QString shownPaths(QString text, const Arguments& parsed) {
    if (!parsed.standardInputCopy.isEmpty())
        text.replace(parsed.standardInputCopy, QStringLiteral("standard input"));
    if (parsed.toStandardOutput)
        text.replace(parsed.request.outputPath, QStringLiteral("standard output"));
    return text;
}

// The figures a verbose join ends with: what was written, the plan's memory estimate and the
// peak the process really took.
void printFigures(const qw::JoinPlan& plan, const Arguments& parsed) {
    for (const auto& file : plan.files)
        std::fprintf(
            stderr, "quiltwell-join: wrote %s: %lld x %lld pixels, %s MP\n",
            qPrintable(shownPaths(QDir::toNativeSeparators(file.path), parsed)),
            static_cast<long long>(file.width), static_cast<long long>(file.height),
            qPrintable(QString::number(double(file.width) * double(file.height) / 1e6, 'f', 2)));
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr,
                 "quiltwell-join: pieces: %lld; peak memory: %s MiB estimated, %s MiB taken\n",
                 static_cast<long long>(plan.cut ? qsizetype(plan.files.size()) : 0),
                 qPrintable(QString::number(double(plan.peakBytes) / double(1 << 20), 'f', 0)),
                 qPrintable(QString::number(double(usage.ru_maxrss) / 1024.0, 'f', 0)));
}

// "-o -" holds one picture: a join that would be cut is refused before anything is decoded.
QString standardOutputRefusal(const qw::JoinPlan& plan) {
    if (plan.cut || plan.files.size() > 1)
        return QStringLiteral("-o - writes one picture, but this join would be cut into %1 "
                              "pieces; write them to a file, or raise --piece-width")
            .arg(plan.files.size());
    return {};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    qw::applyJoinProcessSettings();
    // Each argument after the program name has to be valid UTF-8 before Qt converts it to text;
    // otherwise the exit is a usage error.
    for (int i = 1; i < argc; ++i) {
        if (!qw::cli::isUtf8(argv[i])) {
            printError(qw::cli::notUtf8(argv[i]));
            return ExitUsage;
        }
    }
    const QStringList arguments = QCoreApplication::arguments();
    // Checked as exact words before parsing, so -h or --version wins even over arguments that
    // would fail to parse.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kHelp, stdout);
        return ExitOk;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("quiltwell-join %s\n", QUILTWELL_VERSION);
        return ExitOk;
    }
    const Arguments parsed = parse(arguments);
    // Every usage error ends with the hint line and status 2.
    if (!parsed.error.isEmpty()) {
        printError(shownPaths(parsed.error, parsed));
        std::fputs("Try 'quiltwell-join --help' for more information.\n", stderr);
        return ExitUsage;
    }

    // The listing exits with 2 when a named path was missing, otherwise 1 when a folder was
    // unreadable, otherwise 0.
    if (parsed.listOnly) {
        QTextStream out(stdout);
        for (const QString& entry : parsed.request.paths)
            out << QDir::toNativeSeparators(entry) << '\n';
        out.flush();
        if (parsed.missingPaths > 0)
            return ExitUsage;
        return parsed.unreadableFolders > 0 ? ExitSomeFailed : ExitOk;
    }

    // --lossless is checked from the headers before any decoding, and refused with the plan's
    // reason. When the plan yields no files, no refusal is made here and the join is started.
    if (parsed.request.lossless && !parsed.planOnly) {
        const qw::JoinPlan plan = qw::planJoin(parsed.request);
        if (!plan.lossless && !plan.files.empty()) {
            printError(QStringLiteral("--lossless: the join cannot be lossless: %1")
                           .arg(shownPaths(plan.notLossless, parsed)));
            return ExitUsage;
        }
    }
    // Scratch paths in the file names and problems are replaced before printing. Exit 0 needs both
    // a good plan and no unreadable folder.
    if (parsed.planOnly) {
        qw::JoinPlan plan = qw::planJoin(parsed.request);
        for (auto& file : plan.files)
            file.path = shownPaths(file.path, parsed);
        for (QString& problem : plan.unusable)
            problem = shownPaths(problem, parsed);
        return printPlan(plan) && parsed.unreadableFolders == 0 ? ExitOk : ExitSomeFailed;
    }
    // The plan costs a read of every header, so it is made only when standard output needs the
    // refusal check or verbose output needs the figures.
    qw::JoinPlan plan;
    if (parsed.toStandardOutput || parsed.talk == Talk::Verbose)
        plan = qw::planJoin(parsed.request);
    if (parsed.toStandardOutput) {
        if (const QString refusal = standardOutputRefusal(plan); !refusal.isEmpty()) {
            printError(refusal);
            return ExitUsage;
        }
    }

    qw::JoinJob job;
    // O_NONBLOCK keeps the handler's write and the drain below from ever waiting. O_CLOEXEC keeps
    // the pipe out of any child process. Until the sigaction calls below, SIGINT and SIGTERM keep
    // their default action.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(QStringLiteral("cannot set up the interrupt handler"));
        return ExitSomeFailed;
    }
    // The notifier wakes the event loop when the handler's byte arrives.
    QSocketNotifier interrupt(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, &job, [&] {
        char byte = 0;
        // Drains every waiting byte, so that a burst of Ctrl-C presses wakes the loop once.
        // Because the pipe is non-blocking, read returns -1 once it is empty and the loop ends.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        job.cancel();
    });
    // Zero-filled: no flags and an empty mask. The handler is installed only after the pipe
    // exists, because onInterrupt writes to it.
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Shown unless --quiet is given; ProgressLine itself also requires standard error to be a
    // terminal.
    ProgressLine progress(parsed.talk != Talk::Quiet);
    // The job is the context object, so these connections are dropped together with the job.
    QObject::connect(&job, &qw::JoinJob::progress, &job,
                     [&](int percent) { progress.show(percent); });
    // index points into request.paths, and adding 1 gives "placed 1 of 5".
    if (parsed.talk == Talk::Verbose)
        QObject::connect(&job, &qw::JoinJob::placed, &job, [&](int index) {
            const QString& path = parsed.request.paths[index];
            std::fprintf(stderr, "quiltwell-join: placed %d of %lld: %s\n", index + 1,
                         static_cast<long long>(parsed.request.paths.size()),
                         qPrintable(shownPaths(QDir::toNativeSeparators(path), parsed)));
        });
    // Records whether any failure was an output that would replace an input; finished reads it to
    // choose between status 2 and 1.
    bool unsafeOutput = false;
    // failed may arrive several times in one join, and each message clears the bar first.
    QObject::connect(&job, &qw::JoinJob::failed, &job, [&](const qw::JoinFailure& failure) {
        progress.clear();
        printError(shownPaths(failure.description, parsed));
        unsafeOutput = unsafeOutput || failure.kind == qw::JoinFailureKind::UnsafeOutput;
    });
    int status = ExitOk;
    QObject::connect(&job, &qw::JoinJob::finished, &job, [&](const qw::JoinOutcome& outcome) {
        progress.clear();
        // A cancelled join gets 130 whatever else was reported.
        if (outcome.cancelled) {
            printError(QStringLiteral("interrupted; nothing was written"));
            status = ExitInterrupted;
        } else if (outcome.written.isEmpty()) {
            printError(QStringLiteral("nothing was written"));
            // An output that would replace an input is the command's fault, found before any
            // picture was decoded.
            status = unsafeOutput ? ExitUsage : ExitSomeFailed;
        } else {
            // Named on standard error unless --quiet, as the help promises for pieces left from an
            // earlier join.
            if (const QString note = qw::earlierPiecesNote(outcome);
                !note.isEmpty() && parsed.talk != Talk::Quiet)
                printError(note);
            // Status 1 when some pictures failed or a folder was unreadable, even though a file
            // was written.
            status = outcome.failures > 0 || parsed.unreadableFolders > 0 ? ExitSomeFailed : ExitOk;
            QString error;
            // standardOutputRefusal let only single-file joins through, so the first written file
            // is the whole picture copied to the pipe.
            if (parsed.toStandardOutput &&
                !qw::cli::copyToStandardOutput(outcome.written.constFirst(), error)) {
                printError(error);
                status = ExitSomeFailed;
            }
            // When pictures failed, the plan is made again after the join instead of reusing the
            // one made before it.
            if (parsed.talk == Talk::Verbose)
                printFigures(outcome.failures > 0 ? qw::planJoin(parsed.request) : plan, parsed);
        }
        // Ends exec() in main, which then returns the status set here.
        QCoreApplication::quit();
    });
    // What libjpeg read past in a picture, one line each, said between the progress updates.
    if (parsed.talk != Talk::Quiet)
        qw::hearDecodeNotes([&](const QString& path, const QString& note) {
            // The message is queued to the job's thread instead of printed where the callback
            // runs. path and note are copied into the lambda because the queued call runs after
            // the callback has returned.
            QMetaObject::invokeMethod(
                &job,
                [&, path, note] {
                    progress.clear();
                    printError(shownPaths(QStringLiteral("%1: %2 (decoded as libjpeg does)")
                                              .arg(QDir::toNativeSeparators(path), note),
                                          parsed));
                },
                Qt::QueuedConnection);
        });
    job.start(parsed.request);
    QCoreApplication::exec();
    // Stops further notes before the job and the progress bar they refer to go away.
    qw::hearDecodeNotes(nullptr);
    if (qw::abandonedDecodesRunning()) {
        // A decode left running at a cancel would run under the static destructors: end
        // without them, the scratch folder removed first.
        if (parsed.scratch)
            parsed.scratch->remove();
        // _Exit skips the destructors, including QTemporaryDir's removal and the flushing of C
        // streams, so both are done here by hand.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // On a normal return the scratch folder is removed when parsed is destroyed.
    return status;
}
