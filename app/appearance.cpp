#include "app/appearance.h"

#include "app/cursorfile.h"
#include "app/mainwindow.h"
#include "imagelist/ui/imagelistview.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

namespace qw {

namespace {

constexpr qint64 kLargestSkin = 1024 * 1024;

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

} // namespace

Appearance::Appearance(MainWindow& window)
    : QObject(&window)
    , m_window(window) {
    const MainControls& c = m_window.controls();
    // Qt only reports moves without a pressed button to widgets that track the mouse.
    const QList<QWidget*> watched = {&m_window,     c.frame1,      c.frame2,      c.pushButton1,
                                     c.pushButton2, c.pushButton3, c.pushButton4, c.pushButton5,
                                     c.pushButton6, c.pushButton7, c.pushButton8, c.pushButton9};
    for (QWidget* widget : watched) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    // The list applies the rule in its own move handler, which needs the moves as well.
    c.listView1->viewport()->setMouseTracking(true);
}

void Appearance::applySkin() {
    const QString skin = joinPath(m_window.platform().programFolder, QStringLiteral("x/o.cjs"));
    const QFileInfo info(skin);
    // A style sheet is a few kilobytes; something far larger is not one and is not read.
    if (!info.isFile() || info.size() > kLargestSkin)
        return;
    const QColor buttonFace = m_window.palette().color(QPalette::Button);
    paintBackground(&m_window, buttonFace);
    const QList<QWidget*> children = m_window.findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
            qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child))
            paintBackground(child, buttonFace);
    }
    QFile sheet(skin);
    if (sheet.open(QIODevice::ReadOnly))
        m_window.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void Appearance::loadHandCursor() {
    const QString path = joinPath(m_window.platform().programFolder, QStringLiteral("HAND-M.CUR"));
    if (!fileExists(path))
        return;
    if (const std::optional<CursorPicture> hand = readCursorFile(path))
        m_window.setMouseIcon(
            QCursor(QPixmap::fromImage(hand->image), hand->hotSpot.x(), hand->hotSpot.y()));
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove || m_window.mousePointer() == PointerBusy)
        return false;
    if (qobject_cast<QPushButton*>(watched)) {
        m_window.setMousePointer(PointerCustom);
        return false;
    }
    // A move that a child let pass on reaches its parent too; only a move over the background
    // itself counts, or the hand over "Help" would vanish as soon as it appeared.
    const auto* area = static_cast<QWidget*>(watched);
    const auto* move = static_cast<QMouseEvent*>(event);
    if (!area->childAt(move->position().toPoint()))
        m_window.setMousePointer(PointerDefault);
    return false;
}

} // namespace qw
