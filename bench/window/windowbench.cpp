// Times the long commands of the real (offscreen) window and how long the window ever went
// without painting meanwhile: a timer asks for a repaint every few milliseconds, and the longest
// interval between two paints of the window is what a user would have seen frozen.
//
// Usage: windowbench scan TREE [RUNS]      the bare walk with "*", then "Add All Image File(s) In
//                                          Folder" with "*" on TREE
//        windowbench join PERCENT LIST     "Start Joining" down, reduced to PERCENT (100: full
//                                          size), on the pictures named in LIST, one a line

#include "app/joincontroller.h"
#include "app/mainwindow.h"
#include "imagelist/adding.h"
#include "imagelist/folderwalk.h"
#include "imagelist/imagelistmodel.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace qw;

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Notes the moment of every paint of the window while it asks for one every 4 ms.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& window)
        : m_window(window) {
        window.installEventFilter(this);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, &window, [&window] { window.update(); });
    }
    void start() {
        paints.clear();
        m_ticker.start(4);
    }
    // The longest interval between paints from `from` to `to`.
    double longestGap(double from, double to) {
        m_ticker.stop();
        std::vector<double> marks{from};
        marks.insert(marks.end(), paints.begin(), paints.end());
        marks.push_back(to);
        double longest = 0;
        for (size_t i = 1; i < marks.size(); ++i)
            longest = std::max(longest, marks[i] - marks[i - 1]);
        return longest;
    }
    std::vector<double> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Paint)
            paints.push_back(nowMs());
        return false;
    }

private:
    QWidget& m_window;
    QTimer m_ticker;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* key, double value, const char* unit = "ms") {
    std::printf("%-42s %10.1f %s\n", key, value, unit);
}

// Runs the window's event loop until `signal` of `sender` comes.
template <typename Sender, typename Signal> void waitFor(const Sender* sender, Signal signal) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

int scan(MainWindow& window, test::TestPlatform& world, const QString& tree, int runs) {
    // The bare walk, no window: what `quiltwell-join --list` pays.
    std::vector<double> walkTimes;
    qsizetype found = 0;
    for (int i = 0; i < runs; ++i) {
        const double start = nowMs();
        const WalkResult result = scanFolderForExtension(tree, QStringLiteral("*"));
        walkTimes.push_back(nowMs() - start);
        found = result.entries.size();
    }
    std::printf("entries found                              %10lld\n",
                static_cast<long long>(found));
    print("bare walk, best", *std::min_element(walkTimes.begin(), walkTimes.end()));
    print("bare walk, median", median(walkTimes));

    PaintRecorder recorder(window);
    std::vector<double> commandTimes, gaps;
    for (int i = 0; i < runs; ++i) {
        window.imageList().clear();
        QApplication::processEvents();
        world.dialogs.inputAnswers << QStringLiteral("*");
        world.dialogs.folderAnswers << tree;
        recorder.start();
        const double start = nowMs();
        window.controls().pushButton4->click();
        waitFor(&window.adder(), &ImageAdder::walkFinished);
        const double end = nowMs();
        commandTimes.push_back(end - start);
        gaps.push_back(recorder.longestGap(start, end));
        if (window.imageList().count() != found) {
            std::fprintf(stderr, "the list holds %d entries, the walk found %lld\n",
                         window.imageList().count(), static_cast<long long>(found));
            return 1;
        }
    }
    print("window command, best", *std::min_element(commandTimes.begin(), commandTimes.end()));
    print("window command, median", median(commandTimes));
    print("longest interval between paints", *std::max_element(gaps.begin(), gaps.end()));
    return 0;
}

int join(MainWindow& window, test::TestPlatform& world, int percent, const QString& listFile) {
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(listFile));
        return 2;
    }
    QStringList pictures;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            pictures << QString::fromLocal8Bit(line.trimmed());
    test::SandBoxDir out;
    const MainControls& c = window.controls();
    window.imageList().append(pictures);
    c.option2->setChecked(true);
    (percent < 100 ? c.option7 : c.option6)->setChecked(true);
    c.slider2->setValue(percent);
    c.text1->setText(out.path() + QLatin1Char('/'));

    PaintRecorder recorder(window);
    recorder.start();
    const double start = nowMs();
    c.pushButton2->click();
    waitFor(&window.joinController(), &JoinController::ended);
    const double end = nowMs();
    std::printf("pictures joined                            %10lld\n",
                static_cast<long long>(pictures.size()));
    print("join, clicked to idle", end - start);
    print("paints", double(recorder.paints.size()), "");
    print("longest interval between paints", recorder.longestGap(start, end));
    for (const test::ShownMessage& m : world.messages.shown)
        if (m.text != QLatin1String("Done."))
            std::fprintf(stderr, "reported: %s\n", qPrintable(m.text));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (argc < 3 || (mode != QLatin1String("scan") && mode != QLatin1String("join")) ||
        (mode == QLatin1String("join") && argc < 4)) {
        std::fprintf(stderr, "usage: windowbench scan TREE [RUNS] | join PERCENT LIST\n");
        return 2;
    }
    test::TestPlatform world;
    MainWindow window(world.platform);
    window.startUp();
    window.show();
    QApplication::processEvents();
    if (mode == QLatin1String("scan"))
        return scan(window, world, QString::fromLocal8Bit(argv[2]),
                    argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    return join(window, world, std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
}
