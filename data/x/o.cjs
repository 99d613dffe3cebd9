/* Quiltwell's skin: slate text, soft blue accents and rounded edges over the button face. */

QGroupBox {
    border: 1px solid #b4bfce;
    border-radius: 6px;
    margin-top: 8px;
}

QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 4px;
    color: #2b3a55;
}

QRadioButton {
    color: #1f2d45;
    border: 1px solid transparent;
    border-radius: 3px;
    padding: 0 2px;
}

/* The keyboard focus: the accent blue, on every control that takes it. Borders grow by what the
   padding gives up, so nothing moves when the focus does. */
QRadioButton:focus {
    border-color: #3f7fd9;
    background-color: #e8f0fc;
}

QPushButton {
    color: #1f2d45;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #e2e8f1);
    border: 1px solid #97a5b9;
    border-radius: 5px;
    padding: 2px 8px;
}

QPushButton:hover {
    border-color: #3f7fd9;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #e8f0fc);
}

QPushButton:focus {
    border: 2px solid #3f7fd9;
    padding: 1px 7px;
}

QPushButton:pressed {
    background-color: #d2dcec;
}

QPushButton:disabled {
    color: #8d97a6;
    background-color: #eceff3;
    border-color: #c6cdd7;
}

QPushButton#PushButton2 {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #4f8fe8, stop: 1 #2763c4);
    border-color: #1f4f9e;
}

QPushButton#PushButton2:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #63a0f2, stop: 1 #2f6fd3);
}

QPushButton#PushButton2:focus {
    border: 2px solid #0d2b5e;
    padding: 1px 7px;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #3a7be0, stop: 1 #1d4fa3);
    text-decoration: underline;
}

QPushButton#PushButton2:disabled {
    color: #e6ecf5;
    background-color: #9fb4d3;
    border-color: #8ea3c2;
}

QLineEdit {
    background-color: #ffffff;
    border: 1px solid #97a5b9;
    border-radius: 3px;
    padding: 0 4px;
    selection-background-color: #3f7fd9;
}

QLineEdit:focus {
    border-color: #3f7fd9;
}

QTreeView#ListView1 {
    background-color: #ffffff;
    border: 1px solid #97a5b9;
    padding: 1px;
    border-radius: 3px;
    selection-background-color: #3f7fd9;
    selection-color: #ffffff;
}

QTreeView#ListView1:focus {
    border: 2px solid #3f7fd9;
    padding: 0;
}

QHeaderView::section {
    color: #2b3a55;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #f7f9fc, stop: 1 #e2e8f1);
    border: none;
    border-bottom: 1px solid #b4bfce;
    padding: 3px 6px;
}

QProgressBar {
    background-color: #ffffff;
    border: 1px solid #97a5b9;
    border-radius: 5px;
}

QProgressBar::chunk {
    border-radius: 4px;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #6fb0ff, stop: 1 #2763c4);
}

QSlider::groove:horizontal {
    height: 6px;
    background-color: #d3dae5;
    border-radius: 3px;
}

QSlider::sub-page:horizontal {
    background-color: #4f8fe8;
    border-radius: 3px;
}

QSlider::handle:horizontal {
    width: 14px;
    margin: -5px 0;
    border-radius: 7px;
    background-color: #ffffff;
    border: 1px solid #6d7d95;
}

QSlider::handle:horizontal:focus {
    background-color: #3f7fd9;
    border: 2px solid #1f4f9e;
}

QToolTip {
    color: #1f2d45;
    background-color: #fdfdf3;
    border: 1px solid #b4bfce;
}
