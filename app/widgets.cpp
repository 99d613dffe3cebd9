/*
 * Shared widget helpers for the designs: the lettering font, two ways of making a button's caption
 * fit, a push button that paints its icon above its caption, and icons that are drawn at run time
 * or loaded from compiled-in resources.
 */
#include "app/widgets.h"

#include <QDirIterator>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qw {

QFont designFont(qreal points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void fitWidth(QAbstractButton& button) {
    const int wanted = button.sizeHint().width();
    // The room runs from the button's left edge to its parent's right edge; with no parent, the
    // wanted width is used as the room.
    const int room = button.parentWidget() ? button.parentWidget()->width() - button.x() : wanted;
    // Only ever grows the button. With width 100 and wanted 150, a room of 120 gives 120, while a
    // room of 80 gives max(80, 100) = 100, which leaves the button unchanged.
    if (wanted > button.width())
        button.resize(qMin(wanted, qMax(room, button.width())), button.height());
}

void fitCaption(QPushButton& button) {
    // The caption's room: the button less the frame and margins the style draws around it; a
    // stacked button wraps its words under its icon, so its longest word is what must fit.
    const int room =
        button.width() - 2 * (button.style()->pixelMetric(QStyle::PM_ButtonMargin) +
                              button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    const bool stacked = qobject_cast<StackedButton*>(&button) != nullptr;
    const auto widest = [&](const QFontMetrics& metrics) {
        int width = 0;
        const QStringList words =
            stacked ? button.text().split(QLatin1Char(' ')) : QStringList{button.text()};
        for (const QString& word : words)
            width = qMax(width, metrics.horizontalAdvance(word));
        return width;
    };
    QFont font = button.font();
    // Shrinks by half a point at a time and sets each step on the button. It stops once the
    // caption fits or the size reaches 6 points, which from 9 points is at most six steps.
    while (widest(QFontMetrics(font)) > room && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        button.setFont(font);
    }
}

void StackedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    const QIcon buttonIcon = option.icon;
    // Clearing the caption and icon makes the style draw only the button face, so neither is
    // painted twice.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    // Insets the area by 2 px at the sides and 4 px at the top and bottom. The icon is centred
    // horizontally at the area's top, and the caption wraps in the space beginning 2 px below the
    // icon.
    const QRect area = rect().adjusted(2, 4, -2, -4);
    const int iconSide = iconSize().height();
    const QRect iconRect(area.center().x() - iconSide / 2, area.top(), iconSide, iconSide);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    buttonIcon.paint(&painter, iconRect, Qt::AlignCenter, mode);
    const QRect textRect(area.left(), iconRect.bottom() + 2, area.width(),
                         area.bottom() - iconRect.bottom() - 2);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
}

QIcon arrowIcon(bool up) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(16, 3);
    arrow.lineTo(29, 16);
    arrow.lineTo(21, 16);
    arrow.lineTo(21, 29);
    arrow.lineTo(11, 29);
    arrow.lineTo(11, 16);
    arrow.lineTo(3, 16);
    arrow.closeSubpath();
    // Maps y to 32 − y, so the tip at (16, 3) moves to (16, 29) and the arrow points down.
    if (!up)
        arrow = QTransform(1, 0, 0, -1, 0, 32).map(arrow);
    QLinearGradient fill(0, 0, 32, 32);
    fill.setColorAt(0, QColor(0x4f, 0x9b, 0xff));
    fill.setColorAt(1, QColor(0x10, 0x4e, 0xc8));
    painter.setPen(QPen(QColor(0x0b, 0x35, 0x8c), 1.5));
    painter.setBrush(fill);
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

QIcon appIcon() {
    // The renderings of desktop/quiltwell.svg that are installed for the menu entry, compiled in.
    QIcon icon;
    // Adds every PNG under the resource folder, including subfolders, so the icon can pick the
    // rendering closest to each requested size.
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace qw
