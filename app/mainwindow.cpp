#include "app/mainwindow.h"

#include "app/appearance.h"
#include "app/centering.h"
#include "app/errorreport.h"
#include "app/listcommands.h"
#include "app/outputfolder.h"
#include "app/percentslider.h"
#include "app/settings.h"
#include "app/splash.h"
#include "app/widgets.h"
#include "imagelist/adding.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "imagelist/reorder.h"
#include "join/joincommand.h"
#include "platform/platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>

namespace qw {

namespace {

constexpr int kClientWidth = 8040;
constexpr int kClientHeight = 9090;

QFont controlFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont buttonFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

void place(QWidget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                        twipsToPixels(height));
}

QPushButton* pushButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    place(button, name, left, top, width, height);
    button->setFont(buttonFont());
    return button;
}

QRadioButton* optionButton(QWidget* parent, const char* name, const char* caption, int left,
                           int top, int width, int height) {
    auto* option = new QRadioButton(QString::fromLatin1(caption), parent);
    place(option, name, left, top, width, height);
    return option;
}

QGroupBox* frame(QWidget* parent, const char* name, const char* caption, int left, int top,
                 int width, int height) {
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    place(box, name, left, top, width, height);
    return box;
}

} // namespace

MainWindow::MainWindow(Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_platform(platform) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFont(controlFont());
    buildControls();
    setTabOrder();

    m_adder = std::make_unique<ImageAdder>(*m_list, m_platform, *this);
    m_reorderer = std::make_unique<Reorderer>(*m_c.listView1, *this, m_platform.programFolder);
    m_join = std::make_unique<JoinCommand>(*this);
    m_appearance = std::make_unique<Appearance>(*this);
    m_settings = std::make_unique<ControlSettings>(*this);
    m_listCommands = new ListCommands(*this, *m_c.listView1, m_platform, *this);
    connectHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
    m_c.pushButton8 = pushButton(this, "PushButton8", "Help", 120, 120, 7800, 405);

    m_list = new ImageListModel(this);
    m_c.listView1 = new ImageListView(this);
    place(m_c.listView1, "ListView1", 120, 630, 6855, 2535);
    m_c.listView1->setModel(m_list);
    m_c.listView1->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move bar to "
                       "right and out of window to reveal full names."));

    auto* moveUp = new StackedButton(QStringLiteral("Move Up"), this);
    place(moveUp, "PushButton3", 7080, 630, 840, 1200);
    auto* moveDown = new StackedButton(QStringLiteral("Move Down"), this);
    place(moveDown, "PushButton5", 7080, 1950, 840, 1200);
    for (auto [button, up] : {std::pair{moveUp, true}, std::pair{moveDown, false}}) {
        button->setFont(buttonFont());
        button->setIcon(arrowIcon(up));
        button->setIconSize(QSize(32, 32));
    }
    m_c.pushButton3 = moveUp;
    m_c.pushButton5 = moveDown;

    m_c.pushButton1 = pushButton(this, "PushButton1", "Add Image File(s)", 120, 3260, 3840, 405);
    m_c.pushButton4 =
        pushButton(this, "PushButton4", "Add All Image File(s) In Folder", 4080, 3260, 3840, 405);
    m_c.pushButton6 = pushButton(this, "PushButton6", "Clear List", 120, 3770, 3840, 405);
    m_c.pushButton7 =
        pushButton(this, "PushButton7", "Load Sample/Example Files", 4080, 3770, 3840, 405);

    m_c.frame2 = frame(this, "Frame2", "Picture Formation", 120, 4250, 7800, 1065);
    m_c.option1 =
        optionButton(m_c.frame2, "Option1", "Left and right (horizontal)", 240, 300, 3495, 255);
    m_c.option2 =
        optionButton(m_c.frame2, "Option2", "Up and down (vertical)", 240, 650, 2295, 255);

    m_c.frame1 = frame(this, "Frame1", "Join Images As..", 120, 5380, 7800, 1635);
    m_c.option6 = optionButton(m_c.frame1, "Option6", "Full-sized", 240, 300, 1335, 255);
    m_c.option7 = optionButton(m_c.frame1, "Option7", "Reduced-size:", 240, 650, 1935, 255);
    m_c.slider2 = new PercentSlider(Qt::Horizontal, m_c.frame1);
    place(m_c.slider2, "Slider2", 240, 960, 7335, 495);
    m_c.slider2->setRange(1, 100);
    m_c.slider2->setSingleStep(1);
    m_c.slider2->setPageStep(5);
    m_c.slider2->setTickPosition(QSlider::TicksBelow);
    m_c.slider2->setTickInterval(5);
    m_c.slider2->setValue(40);

    m_c.frame3 = frame(this, "Frame3", "Save Results To This Folder", 120, 7090, 7800, 810);
    m_c.text1 = new QLineEdit(m_c.frame3);
    place(m_c.text1, "Text1", 240, 300, 6495, 345);
    m_c.pushButton9 = pushButton(m_c.frame3, "PushButton9", "...", 6840, 300, 720, 345);

    m_c.pushButton2 = pushButton(this, "PushButton2", "Start Joining", 120, 8040, 7800, 405);
    m_c.progressBar1 = new QProgressBar(this);
    place(m_c.progressBar1, "ProgressBar1", 120, 8560, 7800, 405);
    m_c.progressBar1->setRange(0, 100);
    m_c.progressBar1->setValue(0);
    m_c.progressBar1->setTextVisible(false);
    m_c.progressBar1->setAccessibleName(QStringLiteral("Progress Bar"));

    // The design selection; the stored settings override it at start-up.
    m_c.option1->setChecked(true);
    m_c.option6->setChecked(true);

    // The frames and option buttons share the window's white unless a skin says otherwise.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_c.frame1, m_c.frame2, m_c.frame3, m_c.option1,
                                         m_c.option2, m_c.option6, m_c.option7}) {
        // Buttons fill with the Button role by default; these take the window's colour instead.
        w->setBackgroundRole(QPalette::Window);
        w->setAutoFillBackground(true);
    }
}

void MainWindow::setTabOrder() {
    const QWidget* order[] = {m_c.listView1,   m_c.pushButton3, m_c.pushButton5, m_c.pushButton1,
                              m_c.pushButton4, m_c.pushButton6, m_c.pushButton7, m_c.option1,
                              m_c.option2,     m_c.option6,     m_c.option7,     m_c.slider2,
                              m_c.text1,       m_c.pushButton9, m_c.pushButton2, m_c.pushButton8};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

void MainWindow::connectHandlers() {
    const std::pair<QPushButton*, void (MainWindow::*)()> buttons[] = {
        {m_c.pushButton1, &MainWindow::pushButton1Click},
        {m_c.pushButton2, &MainWindow::pushButton2Click},
        {m_c.pushButton3, &MainWindow::pushButton3Click},
        {m_c.pushButton4, &MainWindow::pushButton4Click},
        {m_c.pushButton5, &MainWindow::pushButton5Click},
        {m_c.pushButton6, &MainWindow::pushButton6Click},
        {m_c.pushButton7, &MainWindow::pushButton7Click},
        {m_c.pushButton8, &MainWindow::pushButton8Click},
        {m_c.pushButton9, &MainWindow::pushButton9Click}};
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);

    ImageListView* list = m_c.listView1;
    connect(list, &ImageListView::listDoubleClicked, this, &MainWindow::listView1Remove);
    connect(list, &ImageListView::deletePressed, this, &MainWindow::listView1Remove);
    // Queued: the file manager gets its drop answered at once instead of waiting for the walk.
    connect(
        list, &ImageListView::pathsDropped, this,
        [this](const QStringList& paths) {
            ImageListModel::UndoGroup oneStep(*m_list);
            guarded([&] { m_adder->addDropped(paths); });
        },
        Qt::QueuedConnection);
    connect(list, &ImageListView::itemClicked, this,
            [this](int row) { m_reorderer->itemClick(row); });
    connect(list, &ImageListView::listMouseDown, this, [this] { m_reorderer->mouseDown(); });
    connect(list, &ImageListView::listMouseMove, this,
            [this](Qt::MouseButtons, const QPoint& pos) { m_reorderer->mouseMove(pos); });
    connect(list, &ImageListView::listMouseUp, this, [this] { m_reorderer->mouseUp(); });
    connect(list, &ImageListView::contextMenuWanted, this, &MainWindow::listView1ContextMenu);

    selectAllOnKeyboardFocus(*m_c.text1);
}

void MainWindow::startUp() {
    m_appearance->applySkin();
    centerOnScreen();
    m_appearance->loadHandCursor();
    splashShow(m_platform);
    setWindowTitle(appTitle());
    setWindowIcon(appIcon());
    m_c.listView1->header()->resizeSection(0, twipsToPixels(6500));
    m_settings->restore();
    // From here on the window's coordinates are pixels; Qt's always are.
}

void MainWindow::centerOnScreen() {
    qw::centerOnScreen(*this);
}

void MainWindow::setMousePointer(int value) {
    m_mousePointer = value;
    switch (value) {
    case PointerArrow:
        setCursor(Qt::ArrowCursor);
        break;
    case PointerBusy:
        setCursor(Qt::WaitCursor);
        break;
    case PointerCustom:
        if (m_hasMouseIcon)
            setCursor(m_mouseIcon);
        else
            unsetCursor();
        break;
    default:
        unsetCursor();
        break;
    }
}

void MainWindow::setMouseIcon(const QCursor& cursor) {
    m_mouseIcon = cursor;
    m_hasMouseIcon = true;
    if (m_mousePointer == PointerCustom)
        setCursor(m_mouseIcon);
}

template <typename F> void MainWindow::guarded(F&& handler) {
    try {
        handler();
    } catch (const Interrupted&) {
        // The window was closed in the middle of the command; the event loop ends next.
    }
}

void MainWindow::pushButton1Click() {
    guarded([this] { m_adder->addImageFiles(); });
}

void MainWindow::pushButton2Click() {
    guarded([this] { m_join->run(); });
}

void MainWindow::pushButton3Click() {
    m_reorderer->moveUp();
}

void MainWindow::pushButton4Click() {
    // However many batches the walk appends, undoing it is one step.
    ImageListModel::UndoGroup oneStep(*m_list);
    guarded([this] { m_adder->addAllInFolder(); });
}

void MainWindow::pushButton5Click() {
    m_reorderer->moveDown();
}

void MainWindow::pushButton6Click() {
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton6_Click"));
    trap.run(100, [this] { m_list->clear(); });
}

void MainWindow::pushButton7Click() {
    guarded([this] { m_adder->loadSamples(); });
}

void MainWindow::pushButton8Click() {
    showHelp(*this);
}

void MainWindow::pushButton9Click() {
    browseForOutputFolder(*this);
}

void MainWindow::listView1Remove() {
    // Double-click and Delete act on whichever entry is selected, silently.
    const int row = m_c.listView1->selectedRow();
    if (row >= 0 && row < m_list->count())
        m_list->remove(row);
}

void MainWindow::listView1ContextMenu(const QPoint& at, bool byMouse) {
    // The release of the right button goes to the menu; the press that set the dragged entry
    // ends here, so moving over the list afterwards drags nothing.
    if (byMouse && m_reorderer->mouseIsDown())
        m_reorderer->mouseUp();
    m_listCommands->popup(at);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once, even in the middle of a long command: the command's next
    // yield unwinds it, and the event loop ends.
    m_platform.events.requestQuit();
    event->accept();
    QCoreApplication::quit();
}

} // namespace qw
