#include "app/percentslider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace qw {

namespace {

// Qt's own slider interface reads the bare number; this one reads the percentage.
class PercentSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentSliderAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return percentText(slider()->value());
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("qw::PercentSlider") && object && object->isWidgetType())
        return new PercentSliderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

QString percentText(int value) {
    return QStringLiteral("%1 %").arg(value);
}

PercentSlider::PercentSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
    setToolTip(percentText(value()));
}

void PercentSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    if (change == SliderValueChange)
        setToolTip(percentText(value()));
}

void PercentSlider::keyPressEvent(QKeyEvent* event) {
    QSlider::keyPressEvent(event);
    showValueTip();
}

void PercentSlider::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    showValueTip();
}

void PercentSlider::mouseMoveEvent(QMouseEvent* event) {
    QSlider::mouseMoveEvent(event);
    if (isSliderDown())
        showValueTip();
}

void PercentSlider::wheelEvent(QWheelEvent* event) {
    QSlider::wheelEvent(event);
    showValueTip();
}

void PercentSlider::showValueTip() {
    // Just above the handle, where the eye already is; while dragging the handle runs ahead of
    // the value, so the tip reads the position.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int shown = isSliderDown() ? sliderPosition() : value();
    // Qt puts a tip 16 pixels below the point it is given, as below a pointer; this one goes
    // wholly above the handle so that it never hides it.
    const int tipHeight = fontMetrics().height() + 8;
    QToolTip::showText(mapToGlobal(QPoint(handle.left(), handle.top() - 16 - tipHeight)),
                       percentText(shown), this);
}

} // namespace qw
