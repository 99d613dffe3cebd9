#pragma once

#include <QSlider>

namespace qw {

// "40 %": how the reduction percentage reads wherever the slider shows it.
QString percentText(int value);

// The reduction slider, which tells its value: a tooltip follows the handle while it is dragged
// or moved with the keys or the wheel, hovering shows the same text, and assistive technology
// reads it as the slider's value.
class PercentSlider : public QSlider {
    Q_OBJECT
public:
    explicit PercentSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void showValueTip();
};

} // namespace qw
