/*
 * Builds the program's main window from one layout table, connects every control to its handler
 * and hands the real work to helper objects. The constructor keeps a fixed order: the window's
 * size and look, then the controls placed from kControlPlaces, then the tab order, then the
 * helpers that take references to those controls, and last the signal connections that call into
 * the helpers. startUp() runs afterwards to apply the skin, restore the stored settings and focus
 * the list. Clicks and list events go to the image adder, the reorderer, the join controller or
 * the list commands. Closing cancels the background jobs and ends the event loop.
 */
#include "app/mainwindow.h"

#include "app/appearance.h"
#include "app/centering.h"
#include "app/joincontroller.h"
#include "app/listcommands.h"
#include "app/outputfolder.h"
#include "app/percentslider.h"
#include "app/settings.h"
#include "app/splash.h"
#include "app/widgets.h"
#include "imagelist/adding.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "imagelist/ui/reorder.h"
#include "platform/errorreport.h"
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

// The client area is given in twips, the same unit as the layout table; the constructor converts
// it to pixels and fixes the window at that size.
constexpr int kClientWidth = 8040;
constexpr int kClientHeight = 9090;

QFont controlFont() {
    return designFont(9);
}

QFont buttonFont() {
    return designFont(11.25);
}

// Each top-level control's rectangle is measured from the window, while the options, slider, text
// box and "..." button are measured from the frame that their callers pass as parent.
// QT_TRANSLATE_NOOP only marks a caption for translation under the MainWindow context and leaves
// it a plain English string here; captionOf translates it when the control is built. An empty
// caption means the control shows none.
constexpr ControlPlace kControlPlaces[] = {
    {"PushButton8", QT_TRANSLATE_NOOP("qw::MainWindow", "Help"), {120, 120, 7800, 405}},
    {"ListView1", "", {120, 630, 6855, 2535}},
    {"PushButton3", QT_TRANSLATE_NOOP("qw::MainWindow", "Move Up"), {7080, 630, 840, 1200}},
    {"PushButton5", QT_TRANSLATE_NOOP("qw::MainWindow", "Move Down"), {7080, 1950, 840, 1200}},
    {"PushButton1",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Add Image File(s)"),
     {120, 3260, 3840, 405}},
    {"PushButton4",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Add All Image File(s) In Folder"),
     {4080, 3260, 3840, 405}},
    {"PushButton6", QT_TRANSLATE_NOOP("qw::MainWindow", "Clear List"), {120, 3770, 3840, 405}},
    {"PushButton7",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Load Sample/Example Files"),
     {4080, 3770, 3840, 405}},
    {"Frame2", QT_TRANSLATE_NOOP("qw::MainWindow", "Picture Formation"), {120, 4250, 7800, 1065}},
    {"Option1",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Left and right (horizontal)"),
     {240, 300, 3495, 255}},
    {"Option2",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Up and down (vertical)"),
     {240, 650, 2295, 255}},
    {"Frame1", QT_TRANSLATE_NOOP("qw::MainWindow", "Join Images As.."), {120, 5380, 7800, 1635}},
    {"Option6", QT_TRANSLATE_NOOP("qw::MainWindow", "Full-sized"), {240, 300, 1335, 255}},
    {"Option7", QT_TRANSLATE_NOOP("qw::MainWindow", "Reduced-size:"), {240, 650, 1935, 255}},
    {"Slider2", "", {240, 960, 7335, 495}},
    {"Frame3",
     QT_TRANSLATE_NOOP("qw::MainWindow", "Save Results To This Folder"),
     {120, 7090, 7800, 810}},
    {"Text1", "", {240, 300, 6495, 345}},
    {"PushButton9", "...", {6840, 300, 720, 345}},
    {"PushButton2", QT_TRANSLATE_NOOP("qw::MainWindow", "Start Joining"), {120, 8040, 7800, 405}},
    {"ProgressBar1", "", {120, 8560, 7800, 405}},
};

// This is a linear search by exact name. A name missing from the table stops the program through
// qFatal, so every name used in buildControls must appear in the table.
const ControlPlace& placeOf(const char* name) {
    for (const ControlPlace& p : kControlPlaces)
        if (qstrcmp(p.name, name) == 0)
            return p;
    qFatal("no place for control %s", name);
}

QString captionOf(const char* name) {
    // The context must match the one in the QT_TRANSLATE_NOOP marks; with any other context no
    // translation is found and the English caption is shown.
    return QCoreApplication::translate("qw::MainWindow", placeOf(name).caption);
}

// Names the widget and puts it where the table says, in its parent's coordinates.
template <typename W> W* placed(W* widget, const char* name) {
    const ControlPlace& p = placeOf(name);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twipsToPixels(p.twips.left), twipsToPixels(p.twips.top),
                        twipsToPixels(p.twips.width), twipsToPixels(p.twips.height));
    return widget;
}

QPushButton* pushButton(QWidget* parent, const char* name) {
    auto* button = placed(new QPushButton(captionOf(name), parent), name);
    button->setFont(buttonFont());
    fitCaption(*button);
    return button;
}

QRadioButton* optionButton(QWidget* parent, const char* name) {
    auto* option = placed(new QRadioButton(captionOf(name), parent), name);
    fitWidth(*option);
    return option;
}

// Tab enters an option group on its checked button and leaves it from there, as in the
// desktops' own dialogs; the arrow keys move within it. Qt stops on every button of a group, so
// after a restart the unchecked one took the focus and Space switched the setting.
void tabStopsOnChecked(QRadioButton* first, QRadioButton* second) {
    // A button keeps Tab focus when it is checked, or when neither button is checked, so that the
    // group can still be reached. The other button gets ClickFocus, which still accepts clicks but
    // not Tab. For example, with option1 checked, option1 gets StrongFocus and option2 gets
    // ClickFocus; with neither checked, both get StrongFocus.
    const auto update = [first, second] {
        const bool either = first->isChecked() || second->isChecked();
        for (QRadioButton* option : {first, second})
            option->setFocusPolicy(option->isChecked() || !either ? Qt::StrongFocus
                                                                  : Qt::ClickFocus);
    };
    // The update reruns on every toggle of either button, so the policies follow the selection,
    // including the changes made when the settings are restored.
    for (QRadioButton* option : {first, second})
        QObject::connect(option, &QAbstractButton::toggled, option, update);
    // This applies the initial state, because no toggle has fired yet.
    update();
}

QGroupBox* frame(QWidget* parent, const char* name) {
    return placed(new QGroupBox(captionOf(name), parent), name);
}

} // namespace

std::span<const ControlPlace> controlPlaces() {
    return kControlPlaces;
}

// The flags give no maximize button, and together with setFixedSize they keep the window at its
// designed size.
MainWindow::MainWindow(Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_platform(platform) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    setAutoFillBackground(true);
    // The white Window colour is set on the window's palette, so the children inherit it; the
    // frames and options pick it up through the loop at the end of buildControls.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFont(controlFont());
    // buildControls must run before setTabOrder and before the helpers below, all of which use the
    // pointers in m_c and m_list.
    buildControls();
    setTabOrder();

    // The helpers are created only after the controls exist, because they take references to the
    // list model, the list view and the window.
    m_adder = std::make_unique<ImageAdder>(*m_list, m_platform, *this);
    m_reorderer = std::make_unique<Reorderer>(*m_c.listView1, *this, m_platform.programFolder);
    m_join = std::make_unique<JoinController>(*this);
    m_appearance = std::make_unique<Appearance>(*this);
    m_settings = std::make_unique<ControlSettings>(*this);
    m_listCommands = new ListCommands(*this, *m_c.listView1, m_platform, *this);
    // Connections come last, because the handlers they install call into helpers that must already
    // exist.
    connectHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
    m_c.pushButton8 = pushButton(this, "PushButton8");

    m_list = new ImageListModel(this);
    m_c.listView1 = placed(new ImageListView(this), "ListView1");
    m_c.listView1->setModel(m_list);
    m_c.listView1->setToolTip(tr("Drag and drop files here. Double-click item to remove it. Move "
                                 "bar to right and out of window to reveal full names."));

    // The move buttons are StackedButtons, not built by pushButton(). They get only the table's
    // placement and caption here; the loop then gives them the font, an arrow icon and the caption
    // fit.
    auto* moveUp = placed(new StackedButton(captionOf("PushButton3"), this), "PushButton3");
    auto* moveDown = placed(new StackedButton(captionOf("PushButton5"), this), "PushButton5");
    // Each pair holds a button and whether its arrow points up.
    for (auto [button, up] : {std::pair{moveUp, true}, std::pair{moveDown, false}}) {
        button->setFont(buttonFont());
        button->setIcon(arrowIcon(up));
        button->setIconSize(QSize(32, 32));
        fitCaption(*button);
    }
    m_c.pushButton3 = moveUp;
    m_c.pushButton5 = moveDown;

    m_c.pushButton1 = pushButton(this, "PushButton1");
    m_c.pushButton4 = pushButton(this, "PushButton4");
    m_c.pushButton6 = pushButton(this, "PushButton6");
    m_c.pushButton7 = pushButton(this, "PushButton7");

    m_c.frame2 = frame(this, "Frame2");
    m_c.option1 = optionButton(m_c.frame2, "Option1");
    m_c.option2 = optionButton(m_c.frame2, "Option2");

    m_c.frame1 = frame(this, "Frame1");
    m_c.option6 = optionButton(m_c.frame1, "Option6");
    m_c.option7 = optionButton(m_c.frame1, "Option7");
    m_c.slider2 = placed(new PercentSlider(Qt::Horizontal, m_c.frame1), "Slider2");
    // The slider ranges from 1 to 100 percent, moving by 1 with the arrow keys and by 5 with the
    // page keys, with a tick every 5. The value 40 holds only until the settings are restored.
    m_c.slider2->setRange(1, 100);
    m_c.slider2->setSingleStep(1);
    m_c.slider2->setPageStep(5);
    m_c.slider2->setTickPosition(QSlider::TicksBelow);
    m_c.slider2->setTickInterval(5);
    m_c.slider2->setValue(40);

    m_c.frame3 = frame(this, "Frame3");
    m_c.text1 = placed(new QLineEdit(m_c.frame3), "Text1");
    m_c.pushButton9 = pushButton(m_c.frame3, "PushButton9");

    m_c.pushButton2 = pushButton(this, "PushButton2");
    m_c.progressBar1 = placed(new QProgressBar(this), "ProgressBar1");
    // The bar starts empty, on a 0 to 100 scale, without its percentage text.
    m_c.progressBar1->setRange(0, 100);
    m_c.progressBar1->setValue(0);
    m_c.progressBar1->setTextVisible(false);
    // The names are set only now, because they touch the list, the "..." button, the text box, the
    // slider and the progress bar.
    nameForScreenReaders();

    // The design selection; the stored settings override it at start-up.
    m_c.option1->setChecked(true);
    m_c.option6->setChecked(true);

    // The frames and option buttons share the window's white unless a skin says otherwise.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_c.frame1, m_c.frame2, m_c.frame3, m_c.option1,
                                         m_c.option2, m_c.option6, m_c.option7}) {
        // Buttons fill with the Button role by default; these take the window's colour instead.
        w->setBackgroundRole(QPalette::Window);
        // Without autoFillBackground the Window role would not be painted, and the widget would
        // not fill its own background.
        w->setAutoFillBackground(true);
    }
}

void MainWindow::nameForScreenReaders() {
    // Read out where a control has no caption of its own, or only a sign ("...").
    m_c.listView1->setAccessibleName(tr("Image File(s)"));
    m_c.listView1->setAccessibleDescription(
        tr("The pictures to join, in order. Delete removes the selected one; the Menu key or "
           "Shift+F10 opens the list's menu."));
    m_c.pushButton9->setAccessibleName(tr("Browse for the output folder"));
    m_c.text1->setAccessibleName(tr("Save Results To This Folder"));
    m_c.slider2->setAccessibleName(tr("Reduced size in percent"));
    m_c.progressBar1->setAccessibleName(tr("Progress Bar"));
}

void MainWindow::setTabOrder() {
    // The order follows the layout from top to bottom, except Help: it sits first on screen but
    // comes last. Each neighbouring pair is chained, so 16 widgets need 15 setTabOrder calls.
    const QWidget* order[] = {m_c.listView1,   m_c.pushButton3, m_c.pushButton5, m_c.pushButton1,
                              m_c.pushButton4, m_c.pushButton6, m_c.pushButton7, m_c.option1,
                              m_c.option2,     m_c.option6,     m_c.option7,     m_c.slider2,
                              m_c.text1,       m_c.pushButton9, m_c.pushButton2, m_c.pushButton8};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
    // The chain still lists both options of each pair, but the unchecked one's ClickFocus makes
    // Tab pass over it.
    tabStopsOnChecked(m_c.option1, m_c.option2);
    tabStopsOnChecked(m_c.option6, m_c.option7);
}

void MainWindow::connectHandlers() {
    // All nine buttons use the same clicked connection with the window as receiver, so a button
    // added here needs only a new pair.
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
    // Double-click and Delete share one handler, which removes the selected entry.
    connect(list, &ImageListView::listDoubleClicked, this, &MainWindow::listView1Remove);
    connect(list, &ImageListView::deletePressed, this, &MainWindow::listView1Remove);
    // Dropped paths take the same adder path as openPaths.
    connect(list, &ImageListView::pathsDropped, this,
            [this](const QStringList& paths) { m_adder->addDropped(paths); });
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
    // The first column is widened to 6500 twips, a little narrower than the 6855-twip list.
    m_c.listView1->header()->resizeSection(0, twipsToPixels(6500));
    // The restore comes after the design defaults from buildControls, so the stored values replace
    // them. Their change signals then write them straight back through ControlSettings.
    m_settings->restore();
    // The list is what the window is for; without this the first control made (Help) had it.
    m_c.listView1->setFocus(Qt::OtherFocusReason);
    // From here on the window's coordinates are pixels; Qt's always are.
}

void MainWindow::openPaths(const QStringList& paths) {
    // An empty list, for example a start with no paths, adds nothing.
    if (!paths.isEmpty())
        m_adder->addDropped(paths);
}

bool MainWindow::waitForJobs(QDeadlineTimer deadline) {
    // The join result is kept before the second wait, so waitForWalks always runs and is never cut
    // short by &&. Both waits share one absolute deadline, so the walks get only the time the join
    // wait left.
    const bool joinEnded = m_join->waitForJob(deadline);
    return m_adder->waitForWalks(deadline) && joinEnded;
}

void MainWindow::centerOnScreen() {
    qw::centerOnScreen(*this);
}

// The value is stored as given. Any value other than the three handled ones unsets the cursor,
// which shows the parent's cursor or the default one.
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
        // With no icon loaded, the custom pointer falls back to the default cursor rather than
        // showing an empty QCursor.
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
    // A new icon shows at once only when the custom pointer is already selected. Otherwise a later
    // setMousePointer(PointerCustom) shows it.
    m_mouseIcon = cursor;
    m_hasMouseIcon = true;
    if (m_mousePointer == PointerCustom)
        setCursor(m_mouseIcon);
}

void MainWindow::pushButton1Click() {
    m_adder->addImageFiles();
}

void MainWindow::pushButton2Click() {
    m_join->start();
}

void MainWindow::pushButton3Click() {
    m_reorderer->moveUp();
}

void MainWindow::pushButton4Click() {
    m_adder->addAllInFolder();
}

void MainWindow::pushButton5Click() {
    m_reorderer->moveDown();
}

void MainWindow::pushButton6Click() {
    // The clear runs inside an ErrorTrap named after this handler, as the "..." and Help commands
    // do with theirs.
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton6_Click"));
    trap.run(100, [this] { m_list->clear(); });
}

void MainWindow::pushButton7Click() {
    m_adder->loadSamples();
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
    // The bounds check skips the removal when no valid row is selected, for example a negative row
    // or one past the end of the model.
    if (row >= 0 && row < m_list->count())
        m_list->remove(row);
}

bool MainWindow::isJoining() const {
    return m_join->isBusy();
}

bool MainWindow::isWalking() const {
    return m_adder->isWalking();
}

void MainWindow::listView1ContextMenu(const QPoint& at, bool byMouse) {
    // The release of the right button goes to the menu; the press that set the dragged entry
    // ends here, so moving over the list afterwards drags nothing.
    if (byMouse && m_reorderer->mouseIsDown())
        m_reorderer->mouseUp();
    // The same popup serves a right-click and the keyboard, always at the point the view passed
    // in.
    m_listCommands->popup(at);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once, even in the middle of a join or a walk, or with a box
    // up: the jobs are told to stop, every event loop (a box's too) ends, and main() gives the
    // jobs a moment to remove what they had half written.
    m_join->cancel();
    m_adder->cancelWalks();
    // The cancels come first, so the jobs have already seen the stop request when main() waits on
    // them through waitForJobs.
    event->accept();
    QCoreApplication::exit(0);
}

} // namespace qw
