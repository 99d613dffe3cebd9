#include "app/widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qw {

void StackedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    const QIcon buttonIcon = option.icon;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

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
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 64.0, side / 64.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2b, 0x3a, 0x55));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        // Four pictures of different sizes joined edge to edge.
        const struct {
            QRectF rect;
            QColor colour;
        } tiles[] = {{{8, 8, 26, 20}, QColor(0xf2, 0xa1, 0x3b)},
                     {{34, 8, 22, 30}, QColor(0x4f, 0xb3, 0x8a)},
                     {{8, 28, 26, 28}, QColor(0x4f, 0x9b, 0xff)},
                     {{34, 38, 22, 18}, QColor(0xe8, 0x5d, 0x75)}};
        for (const auto& tile : tiles) {
            painter.setBrush(tile.colour);
            painter.drawRect(tile.rect);
        }
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1.2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(34, 8), QPointF(34, 56));
        painter.drawLine(QPointF(8, 28), QPointF(34, 28));
        painter.drawLine(QPointF(34, 38), QPointF(56, 38));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace qw
