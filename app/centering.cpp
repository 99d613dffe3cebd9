#include "app/centering.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qw {

namespace {

QMargins frameExtents(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Places the frame's top-left corner; Qt positions a top-level window by its frame.
void place(QWidget& window) {
    const QScreen* target = window.screen();
    if (!target)
        return;
    const QRect screen = target->geometry();
    const QMargins frame = frameExtents(window);
    const QSize outer = window.size().grownBy(frame);
    window.move(screen.left() + (screen.width() - outer.width()) / 2,
                screen.top() + (screen.height() - outer.height()) / 2);
}

// Under a window manager the frame extents arrive after the window is mapped: before its first
// paint the window is placed again with them, and the watch ends.
class PlaceOnceFramed : public QObject {
public:
    static constexpr auto kName = "PlaceOnceFramed";

    explicit PlaceOnceFramed(QWidget& window)
        : QObject(&window)
        , m_window(&window) {
        setObjectName(QLatin1String(kName));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint) {
            m_window->removeEventFilter(this);
            if (!frameExtents(*m_window).isNull())
                place(*m_window);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void centerOnScreen(QWidget& window) {
    place(window);
    if (!window.isVisible() && frameExtents(window).isNull() &&
        !window.findChild<QObject*>(QLatin1String(PlaceOnceFramed::kName),
                                    Qt::FindDirectChildrenOnly))
        new PlaceOnceFramed(window);
}

} // namespace qw
