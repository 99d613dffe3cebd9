#include "app/splash.h"

#include "app/centering.h"
#include "app/errorreport.h"
#include "app/settingstable.h"
#include "app/widgets.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

namespace qw {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kExtraHeightTwips = 300;
constexpr int kCheckLeftTwips = 120;
constexpr int kCheckWidthTwips = 4215;
constexpr int kCheckHeightTwips = 375;
constexpr int kCheckGapTwips = 20;
constexpr int kLineInsetTwips = 10;
constexpr qint64 kNormalWaitMs = 4000;
constexpr qint64 kDevelopmentWaitMs = 400;

// To the nearest pixel, also below zero: the check box rises above the top of a tiny picture.
int toPixels(int twips) {
    return qRound(static_cast<double>(twips) / kTwipsPerPixel);
}

// The splash window: the picture, the check box that hides it at later starts, and a one-pixel
// frame, on white. Borderless and kept out of the taskbar.
class SplashWindow : public QWidget {
public:
    SplashWindow(const QPixmap& picture, TypedSettings& store)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("Splash"));
        setWindowTitle(appTitle());
        setAutoFillBackground(true);
        setPalette(colouredPalette(QPalette::Window, Qt::white));

        const SplashGeometry g = splashGeometry(picture.size());
        setFixedSize(g.window);
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image1"));
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        image->setPixmap(picture);
        image->setGeometry(g.image);
        addCheckBox(g.checkBox, store);
        addFrame(g);
    }

    void showCentred() {
        centerOnScreen(*this);
        show();
    }

private:
    QPalette colouredPalette(QPalette::ColorRole role, const QColor& colour) const {
        QPalette result = palette();
        result.setColor(role, colour);
        return result;
    }

    void addCheckBox(const QRect& geometry, TypedSettings& store) {
        auto* check = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
        check->setObjectName(QStringLiteral("Check1"));
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(9);
        font.setBold(true);
        check->setFont(font);
        // A check box fills with the button colour unless told to use the window's white.
        check->setAutoFillBackground(true);
        check->setBackgroundRole(QPalette::Window);
        check->setGeometry(geometry);
        // Stored on every click, so ticking it during the wait already counts.
        QObject::connect(check, &QCheckBox::clicked, this, [&store](bool ticked) {
            store.setWholeNumber(SettingKey::ShowAgain, ticked ? 1 : 0);
        });
    }

    // One line along each edge, in the window-text colour.
    void addFrame(const SplashGeometry& g) {
        const QPalette ink =
            colouredPalette(QPalette::Window, palette().color(QPalette::WindowText));
        const QRect lines[] = {{0, 0, 1, g.window.height()},
                               {0, 0, g.window.width(), 1},
                               {g.rightLineX, 0, 1, g.window.height()},
                               {0, g.bottomLineY, g.window.width(), 1}};
        int number = 1;
        for (const QRect& line : lines) {
            auto* edge = new QFrame(this);
            edge->setObjectName(QStringLiteral("Line%1").arg(number++));
            edge->setGeometry(line);
            edge->setAutoFillBackground(true);
            edge->setPalette(ink);
        }
    }
};

// Waits on the monotonic clock, so that midnight or a change of the wall clock can neither stretch
// nor cut the wait, and keeps the window system going meanwhile.
void waitWithEvents(Platform& platform, qint64 milliseconds) {
    const qint64 start = platform.clock.nowMs();
    for (;;) {
        platform.events.yield();
        const qint64 left = milliseconds - (platform.clock.nowMs() - start);
        if (left <= 0)
            return;
        // A short nap between rounds keeps clicks and repaints prompt without spinning a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 10)));
    }
}

} // namespace

QString splashPicturePath(const QString& programFolder) {
    const QDir folder(joinPath(programFolder, QStringLiteral("Splash")));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty())
        return {};
    return joinPath(folder.path(), names.first());
}

SplashGeometry splashGeometry(QSize picture) {
    // The design is in twips. The lines sit 10 twips inside the edges, which rounds to the last
    // pixel row and column.
    const int widthTwips = picture.width() * kTwipsPerPixel;
    const int heightTwips = picture.height() * kTwipsPerPixel + kExtraHeightTwips;
    const int checkTop = heightTwips - kCheckHeightTwips - kCheckGapTwips;
    SplashGeometry g;
    g.window = QSize(toPixels(widthTwips), toPixels(heightTwips));
    g.image = QRect(QPoint(0, 0), g.window);
    g.checkBox = QRect(toPixels(kCheckLeftTwips), toPixels(checkTop), toPixels(kCheckWidthTwips),
                       toPixels(kCheckHeightTwips));
    g.rightLineX = toPixels(widthTwips - kLineInsetTwips);
    g.bottomLineY = toPixels(heightTwips - kLineInsetTwips);
    return g;
}

void splashShow(Platform& platform) {
    TypedSettings store(platform.settings);
    if (store.wholeNumber(SettingKey::ShowAgain) != 0)
        return;
    const QString path = splashPicturePath(platform.programFolder);
    if (!fileExists(path))
        return;
    // Whatever sits first in the folder is the splash; a file that is no picture shows none.
    const QImage picture(path);
    if (picture.isNull())
        return;

    SplashWindow splash(QPixmap::fromImage(picture), store);
    splash.showCentred();
    waitWithEvents(platform, platform.developmentRun ? kDevelopmentWaitMs : kNormalWaitMs);
    splash.hide();
}

} // namespace qw
