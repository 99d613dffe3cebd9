#include "app/splash.h"

#include "app/centering.h"
#include "app/settingstable.h"
#include "app/widgets.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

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

        const SplashGeometry g = splashGeometry(picture.deviceIndependentSize().toSize());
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
        auto* check = new QCheckBox(
            QCoreApplication::translate("qw::Splash", "Hide this at next startup"), this);
        check->setObjectName(QStringLiteral("Check1"));
        check->setFont(designFont(9));
        // A check box fills with the button colour unless told to use the window's white.
        check->setAutoFillBackground(true);
        check->setBackgroundRole(QPalette::Window);
        check->setGeometry(geometry);
        fitWidth(*check);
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

// Runs the window system's events until the time is up on the monotonic clock, so that midnight
// or a change of the wall clock can neither stretch nor cut the wait. Start-up waits here before
// the main window shows, so there is no handler to re-enter.
void waitWithEvents(Platform& platform, qint64 milliseconds) {
    const qint64 start = platform.clock.nowMs();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const qint64 left = milliseconds - (platform.clock.nowMs() - start);
        if (left <= 0)
            loop.quit();
        else
            timer.start(static_cast<int>(left));
    });
    timer.start(static_cast<int>(milliseconds));
    loop.exec();
}

} // namespace

QString splashPicturePath(const QString& programFolder) {
    const QDir folder(joinPath(programFolder, QStringLiteral("Splash")));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty())
        return {};
    return joinPath(folder.path(), names.first());
}

QImage splashPicture(const QString& path, qreal scale) {
    QImage picture(path);
    if (picture.isNull() || scale <= 1)
        return picture;
    const QFileInfo plain(path);
    QImage sharper(
        plain.dir().filePath(plain.completeBaseName() + QStringLiteral("@2x.") + plain.suffix()));
    if (sharper.size() != picture.size() * 2)
        return picture;
    sharper.setDevicePixelRatio(2);
    return sharper;
}

SplashGeometry splashGeometry(QSize picture) {
    // The design is in twips. The lines sit 10 twips inside the edges, which rounds to the last
    // pixel row and column.
    const int widthTwips = picture.width() * kTwipsPerPixel;
    const int heightTwips = picture.height() * kTwipsPerPixel + kExtraHeightTwips;
    const int checkTop = heightTwips - kCheckHeightTwips - kCheckGapTwips;
    SplashGeometry g;
    g.window = QSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
    g.image = QRect(QPoint(0, 0), g.window);
    g.checkBox = QRect(twipsToPixels(kCheckLeftTwips), twipsToPixels(checkTop),
                       twipsToPixels(kCheckWidthTwips), twipsToPixels(kCheckHeightTwips));
    g.rightLineX = twipsToPixels(widthTwips - kLineInsetTwips);
    g.bottomLineY = twipsToPixels(heightTwips - kLineInsetTwips);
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
    const QImage picture = splashPicture(path, qApp->devicePixelRatio());
    if (picture.isNull())
        return;

    SplashWindow splash(QPixmap::fromImage(picture), store);
    splash.showCentred();
    waitWithEvents(platform, platform.developmentRun ? kDevelopmentWaitMs : kNormalWaitMs);
    splash.hide();
}

} // namespace qw
