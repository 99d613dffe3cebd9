// Times the folder walk on a large tree in two ways: the bare walk with "*", as the command-line
// front end runs it, and "Add All Image File(s) In Folder" in the real (offscreen) window, where it
// also records how long the window ever went without processing its events (each pass repaints
// whatever changed, the list's new rows included).
//
// Usage: scanbench TREE [RUNS]

#include "app/mainwindow.h"
#include "imagelist/folderwalk.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QPushButton>
#include <QTextStream>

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

// The real event pump, noting when each pass of event processing starts and ends.
class RecordingPump final : public EventPump {
public:
    void yield() override {
        starts.push_back(nowMs());
        m_real.yield();
        ends.push_back(nowMs());
    }
    void requestQuit() override { m_real.requestQuit(); }
    bool quitRequested() const override { return m_real.quitRequested(); }

    std::vector<double> starts;
    std::vector<double> ends;

private:
    QtEventPump m_real;
};

double longestGap(std::vector<double> marks, double from, double to) {
    marks.insert(marks.begin(), from);
    marks.push_back(to);
    double longest = 0;
    for (size_t i = 1; i < marks.size(); ++i)
        longest = std::max(longest, marks[i] - marks[i - 1]);
    return longest;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* key, double value, const char* unit = "ms") {
    std::printf("%-42s %10.1f %s\n", key, value, unit);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: scanbench TREE [RUNS]\n");
        return 2;
    }
    const QString tree = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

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

    // The command in the window, appending everything to the list.
    test::TestPlatform world;
    RecordingPump pump;
    Platform platform{world.messages,
                      world.dialogs,
                      world.shell,
                      world.settings,
                      world.clock,
                      pump,
                      world.platform.programFolder,
                      true};
    MainWindow window(platform);
    window.startUp();
    window.show();
    QApplication::processEvents();

    std::vector<double> commandTimes, yieldGaps, longestYields;
    size_t yields = 0;
    for (int i = 0; i < runs; ++i) {
        window.imageList().clear();
        QApplication::processEvents();
        pump.starts.clear();
        pump.ends.clear();
        world.dialogs.inputAnswers << QStringLiteral("*");
        world.dialogs.folderAnswers << tree;
        const double start = nowMs();
        window.controls().pushButton4->click();
        const double end = nowMs();
        commandTimes.push_back(end - start);
        // The window is unresponsive from the end of one pass of event processing to the start of
        // the next; a pass itself paints, so start-to-start is the interval the user sees.
        yieldGaps.push_back(longestGap(pump.starts, start, end));
        double longestYield = 0;
        for (size_t k = 0; k < pump.starts.size(); ++k)
            longestYield = std::max(longestYield, pump.ends[k] - pump.starts[k]);
        longestYields.push_back(longestYield);
        yields = pump.starts.size();
        if (window.imageList().count() != found) {
            std::fprintf(stderr, "the list holds %d entries, the walk found %lld\n",
                         window.imageList().count(), static_cast<long long>(found));
            return 1;
        }
    }
    print("window command, best", *std::min_element(commandTimes.begin(), commandTimes.end()));
    print("window command, median", median(commandTimes));
    std::printf("event passes per command                   %10zu\n", yields);
    print("longest interval between event passes",
          *std::max_element(yieldGaps.begin(), yieldGaps.end()));
    print("longest single event pass",
          *std::max_element(longestYields.begin(), longestYields.end()));
    return 0;
}
