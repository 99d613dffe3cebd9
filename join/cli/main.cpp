// quiltwell-join: the join of the window, from the command line.
#include "imagelist/folderwalk.h"
#include "join/joinengine.h"
#include "platform/eventpump.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit statuses the help text lists. 130 follows the shell convention for a process ended by
// SIGINT, which is 128 plus signal 2.
enum ExitCode { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitInterrupted = 130 };

// Written only by the signal handler and polled by the observer's yield. Being volatile and of
// type sig_atomic_t makes the write from the handler well defined.
volatile std::sig_atomic_t g_interrupted = 0;

// Does nothing but set the flag. The join stops at its next yield, not at the moment the signal
// arrives.
extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}

const char* const kHelp =
    "Usage: quiltwell-join [OPTION]... PATH...\n"
    "Joins pictures (JPEG, BMP, GIF) edge to edge into one 24-bit Windows bitmap.\n"
    "\n"
    "Each PATH is one picture, in order; a folder stands for the pictures in its tree\n"
    "(all files, or those ending in --ext), level by level.\n"
    "\n"
    "  --vertical         one above the other, left edges aligned\n"
    "                     (default: side by side, top edges aligned)\n"
    "  --reduce PCT       reduce every picture to PCT percent (1 to 100)\n"
    "                     (default: every picture at its own size)\n"
    "  -o, --output PATH  the file to write (default: ./joined.jpg); its content is a\n"
    "                     bitmap whatever the name says\n"
    "  --ext EXT          in folders, take only files ending in .EXT\n"
    "  --from FILE        read more paths from FILE, one a line ('-' for standard input)\n"
    "  --list             print the entries the paths give, one full path a line, and\n"
    "                     join nothing\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Side by side, a row stays at most 16383 pixels wide: a wider join is cut into\n"
    "pieces named OUTPUT-1, OUTPUT-2, ... (joined-1.jpg, joined-2.jpg, ...), and then\n"
    "nothing is written under OUTPUT itself.\n"
    "\n"
    "The output is written to a temporary file beside it and renamed into place when\n"
    "complete: a failed or interrupted join never harms an existing file.\n"
    "\n"
    "A picture that cannot be loaded is reported on standard error and left out.\n"
    "Exit status: 0 all joined, 1 some pictures or files failed (the rest is still\n"
    "joined), 2 usage error, 130 interrupted.\n";

void printError(const QString& text) {
    std::fprintf(stderr, "quiltwell-join: %s\n", qPrintable(text));
}

class ProgressLine {
public:
    // The bar is drawn only when standard error is a terminal, so output redirected to a file gets
    // no carriage-return clutter.
    ProgressLine()
        : m_shown(::isatty(STDERR_FILENO) == 1) {}
    void show(int percent) {
        if (!m_shown)
            return;
        constexpr int width = 40;
        // Integer division rounds down: at 37 percent, 37 * 40 / 100 = 14 of the 40 cells are
        // filled.
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, ' ').constData(), percent);
        std::fflush(stderr);
        // Remembers that a bar is on screen, so clear blanks the line only when something was
        // drawn.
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

// The result of parse. main checks error before anything else, and treats a non-empty one as a
// usage failure.
struct Arguments {
    qw::JoinRequest request;
    bool listOnly = false;
    // Counts the unreadable paths met in folder walks. Any of them turns an otherwise complete run
    // into exit status 1.
    int unreadableFolders = 0;
    QString error;
};

bool readPaths(const QString& name, QStringList& paths, QString& error) {
    QFile file;
    // A lone '-' reads standard input. Otherwise the comma expression sets the file name first, so
    // that open uses it.
    const bool opened =
        name == QLatin1String("-")
            ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
            : (file.setFileName(name), file.open(QIODevice::ReadOnly | QIODevice::Text));
    if (!opened) {
        error = QStringLiteral("cannot read the list %1: %2").arg(name, file.errorString());
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Blank lines are skipped, but a kept line is stored untrimmed, so leading or trailing
        // spaces stay part of the path.
        if (!line.trimmed().isEmpty())
            paths << line;
    }
    return true;
}

// The files a join writes: the output and its pieces. A folder walk that met them would feed a
// join's result into the next run, and an input named as the output would be replaced.
class OwnOutput {
public:
    explicit OwnOutput(const QString& output)
        : m_path(QFileInfo(output).absoluteFilePath())
        , m_identity(identity(m_path)) {
        // Any piece number stands where piecePath puts one.
        const QString marker = QStringLiteral("-1234567890");
        // piecePath is asked for a number unlikely to occur in the name, and the text around that
        // number becomes the pattern. Following piecePath's declared example, /out/joined.jpg
        // yields a pattern matching /out/joined-<digits>.jpg. lastIndexOf takes the last
        // occurrence, in case the name itself contains the marker text.
        const QString piece = qw::piecePath(m_path, 1234567890);
        const qsizetype at = piece.lastIndexOf(marker);
        m_pieces.setPattern(QLatin1Char('^') + QRegularExpression::escape(piece.left(at)) +
                            QStringLiteral("-[0-9]+") +
                            QRegularExpression::escape(piece.mid(at + marker.size())) +
                            QLatin1Char('$'));
    }
    bool isOutput(const QString& path) const {
        const std::pair<dev_t, ino_t> id = identity(path);
        // The same device and inode catches the output reached through another name. This only
        // works once the output exists, since identity answers {0, 0} when stat fails.
        if (m_identity.second != 0 && id == m_identity)
            return true;
        // Otherwise falls back to comparing absolute paths, which also covers an output that has
        // not been written yet.
        return QFileInfo(path).absoluteFilePath() == m_path;
    }
    bool isOwn(const QString& path) const {
        // Also matches the piece files of an earlier cut join, which are never the output path
        // itself.
        return isOutput(path) || m_pieces.match(QFileInfo(path).absoluteFilePath()).hasMatch();
    }

private:
    static std::pair<dev_t, ino_t> identity(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {0, 0};
        return {st.st_dev, st.st_ino};
    }

    QString m_path;
    std::pair<dev_t, ino_t> m_identity;
    QRegularExpression m_pieces;
};

Arguments parse(const QStringList& arguments) {
    Arguments parsed;
    QCommandLineParser parser;
    // Single-dash words are read as long options, so -ext means --ext, while -o still works as the
    // short form of --output.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption vertical(QStringLiteral("vertical"));
    const QCommandLineOption reduce(QStringLiteral("reduce"), {}, QStringLiteral("PCT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("PATH"));
    const QCommandLineOption ext(QStringLiteral("ext"), {}, QStringLiteral("EXT"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("FILE"));
    const QCommandLineOption list(QStringLiteral("list"));
    parser.addOptions({vertical, reduce, output, ext, from, list});
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    qw::JoinRequest& request = parsed.request;
    parsed.listOnly = parser.isSet(list);
    request.formation =
        parser.isSet(vertical) ? qw::Formation::Vertical : qw::Formation::Horizontal;
    if (parser.isSet(reduce)) {
        bool ok = false;
        request.percent = parser.value(reduce).toInt(&ok);
        // toInt fails on text such as "50%" or "12.5". The range check turns away 0 and anything
        // above 100.
        if (!ok || request.percent < 1 || request.percent > 100) {
            parsed.error =
                QStringLiteral("--reduce wants a whole percentage from 1 to 100, not '%1'")
                    .arg(parser.value(reduce));
            return parsed;
        }
        request.reduced = true;
    }
    request.outputPath = parser.isSet(output) ? parser.value(output) : QStringLiteral("joined.jpg");
    if (request.outputPath.isEmpty() || QFileInfo(request.outputPath).isDir()) {
        parsed.error =
            QStringLiteral("the output must name a file, not '%1'").arg(request.outputPath);
        return parsed;
    }
    QStringList paths = parser.positionalArguments();
    // Paths from each --from file are appended after the positional ones, file by file in the
    // order given. The first list that cannot be read ends parsing.
    for (const QString& name : parser.values(from))
        if (!readPaths(name, paths, parsed.error))
            return parsed;
    if (paths.isEmpty()) {
        parsed.error = QStringLiteral("no pictures given");
        return parsed;
    }
    const OwnOutput own(request.outputPath);
    for (const QString& given : paths) {
        // Entries are full paths, as in the window's list, whatever folder the command runs in.
        const QString path = QFileInfo(given).absoluteFilePath();
        // A path that is not a folder goes in as given, whether or not it exists. A missing
        // picture comes to light only when the join tries to load it.
        if (!QFileInfo(path).isDir()) {
            // With --list nothing is written, so an input that names the output does no harm
            // there.
            if (!parsed.listOnly && own.isOutput(path)) {
                parsed.error = QStringLiteral("the output '%1' is also an input; it would be "
                                              "replaced by the join")
                                   .arg(request.outputPath);
                return parsed;
            }
            request.paths << path;
            continue;
        }
        // With --ext, only files with that suffix are taken. Without it, every file of the tree is
        // taken, just as for a drop.
        const qw::WalkResult walk = parser.isSet(ext)
                                        ? qw::scanFolderForExtension(path, parser.value(ext))
                                        : qw::expandDroppedPaths({path});
        // Walked entries are filtered against the output and its pieces, while a file named
        // directly was checked only against the output itself.
        for (const QString& entry : walk.entries)
            if (!own.isOwn(entry))
                request.paths << entry;
        for (const QString& unreadable : walk.unreadable)
            printError(QStringLiteral("cannot read %1").arg(unreadable));
        parsed.unreadableFolders += static_cast<int>(walk.unreadable.size());
    }
    // Only given folders can leave the list empty, since every other path is added as is. With
    // --list, an empty result simply prints nothing.
    if (request.paths.isEmpty() && !parsed.listOnly)
        parsed.error = QStringLiteral("the folders given hold no pictures");
    return parsed;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Checked on the raw arguments before parsing, so help and version win even when other options
    // are invalid.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kHelp, stdout);
        return ExitOk;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("quiltwell-join %s\n", QUILTWELL_VERSION);
        return ExitOk;
    }
    const Arguments parsed = parse(arguments);
    if (!parsed.error.isEmpty()) {
        printError(parsed.error);
        std::fputs("Try 'quiltwell-join --help' for more information.\n", stderr);
        return ExitUsage;
    }

    if (parsed.listOnly) {
        QTextStream out(stdout);
        for (const QString& entry : parsed.request.paths)
            out << QDir::toNativeSeparators(entry) << '\n';
        // Listing ends here with status 1 if any folder could not be read, and 0 otherwise.
        return parsed.unreadableFolders > 0 ? ExitSomeFailed : ExitOk;
    }

    // The handlers are installed only for the join itself, so parsing and --list keep the default
    // signal behaviour.
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    ProgressLine progress;
    qw::JoinObserver observer;
    observer.progress = [&](int percent) {
        progress.show(percent);
    };
    // Turns the flag into an exception thrown from inside the engine, which unwinds out of
    // joinPictures to the catch below.
    observer.yield = [] {
        if (g_interrupted)
            throw qw::Interrupted{};
    };
    // The statement number is ignored here. The bar is cleared first, so the message starts on a
    // clean line.
    observer.failed = [&](int, const QString& description) {
        progress.clear();
        printError(description);
    };
    try {
        const qw::JoinOutcome outcome = qw::joinPictures(parsed.request, observer);
        progress.clear();
        // A join that wrote nothing is exit status 1, whatever the failure count says.
        if (outcome.written.isEmpty()) {
            printError(QStringLiteral("nothing was written"));
            return ExitSomeFailed;
        }
        return outcome.failures > 0 || parsed.unreadableFolders > 0 ? ExitSomeFailed : ExitOk;
    } catch (const qw::Interrupted&) {
        progress.clear();
        printError(QStringLiteral("interrupted; nothing was written"));
        return ExitInterrupted;
    }
}
