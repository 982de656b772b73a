#include "shell/uMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/Caption.h"
#include "common/Msgs.h"
#include "platform/qt/Widgets.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "alarms/AlarmTrendMarkers.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "monitoring/DataLogging.h"
#include "monitoring/PollingCycle.h"
#include "platform/PeriodicTimer.h"
#include "platform/qt/QtText.h"
#include "platform/qt/ValueBox.h"
#include "profiles/ui/uProfilesPage.h"
#include "serial/Device.h"
#include "serial/LinkHealth.h"
#include "shell/CurrentPageForm.h"
#include "shell/Windows.h"
#include "trends/ui/uTrendPage.h"
#include "reports/ui/uReportDialog.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// Outer size of the window and the frame that a desktop usually puts around it; the
// client area is what remains (754 wide, the pages and panels fit it as designed).
constexpr int OuterWidth = 770;
constexpr int OuterHeight = 497;
constexpr int FrameWidth = 16;
constexpr int FrameHeight = 39;

// The window's font: the desktop's sans-serif family at 8 points, made smaller until
// the widest bottom-panel labels fit the room that the layout gives them.
QFont WindowFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (double size = 8.0; size >= 6.0; size -= 0.5) {
        font.setPointSizeF(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(QStringLiteral("Sample rate (d hh:mm:ss):")) <= 123 &&
            metrics.horizontalAdvance(QStringLiteral("File name:")) <= 49)
            break;
    }
    return font;
}

// Places of one agitator's controls within Panel2 as built; LayoutCurrentPage then puts
// every control of the page where CurrentPageLayout says.
struct AgitatorPlace {
    int boxLeft, boxTop;       // check box a<k>, 17 x 17
    int speedLeft, speedTop;   // a<k>u, 65 x 21
    int markerLeft, markerTop; // a<k>c, 5 x 13
    int textLeft, textTop;     // a<k>t, 65 x 13
    const char* numberName;    // number label, 17 x 16
    int numberLeft, numberTop;
    bool numberRight;
};

constexpr AgitatorPlace AgitatorPlaces[7] = {
    {},
    {5, 8, 25, 8, 93, 13, 24, 31, "Label2", 5, 28, false},
    {192, 8, 120, 8, 113, 13, 119, 31, "Label10", 189, 28, true},
    {5, 58, 25, 58, 93, 62, 24, 80, "Label3", 5, 78, false},
    {192, 58, 120, 58, 113, 62, 119, 81, "Label11", 189, 78, true},
    {5, 109, 25, 109, 93, 113, 24, 131, "Label9", 5, 130, false},
    {192, 109, 120, 109, 113, 113, 119, 131, "Label12", 189, 130, true},
};

} // namespace

// ---------------------------------------------------------------------------------
// Construction

TfMain::TfMain()
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Tepora/Windows"));
    setFont(WindowFont());
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

    MsgSaveDialog.title = "Save message file";
    MsgSaveDialog.defaultExtension = "Msg";
    MsgSaveDialog.filter = "Tepora/Win message file (*.Msg)|*.Msg|All files (*.*)|*.*";
    DataFileSaveDialog.title = "Save data to file";
    DataFileSaveDialog.defaultExtension = "Csv";
    DataFileSaveDialog.filter = "Tepora/Win data files (*.TXT)|*.TXT|All files (*.*)|*.*";

    BuildToolBar();
    BuildMenu();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bottom panel is built before the pages so that the focus goes from the tool
    // bar to the bottom panel and then to the page control.
    BuildBottomPanel();
    Panel1->setParent(central);
    BuildAlarmBanner();
    AlarmBanner->setParent(central);
    column->addWidget(AlarmBanner, 0);
    PageControl = new QTabWidget(central);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    BuildCurrentPage();
    BuildMsgPage();
    // The "Profiles" page follows "Messages" (and comes before any page after it).
    ProfilesPage = new TfProfilesPage([] { return fProfileEntry; });
    PageControl->insertTab(PageControl->indexOf(MsgPage) + 1, ProfilesPage, QStringLiteral("Profiles"));
    BuildTrendPage();
    PageControl->setCurrentIndex(0);
    column->addWidget(PageControl, 1);
    column->addWidget(Panel1, 0);
    setCentralWidget(central);

    QWidget::setTabOrder(DataFN, btnDataFN);
    QWidget::setTabOrder(btnDataFN, peDur_d);
    QWidget::setTabOrder(peDur_d, peDur_hh);
    QWidget::setTabOrder(peDur_hh, peDur_mm);
    QWidget::setTabOrder(peDur_mm, peDur_ss);
    QWidget::setTabOrder(peDur_ss, btnStart);
    QWidget::setTabOrder(btnStart, btnStop);
    QWidget::setTabOrder(btnStop, PageControl);

    resize(OuterWidth - FrameWidth, OuterHeight - FrameHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - OuterWidth) / 2,
             area.top() + (area.height() - OuterHeight) / 2);
    }

    gridRows_.assign(MsgListSize, std::string());

    // The program's dialogs closing over the window (see eventFilter).
    qApp->installEventFilter(this);

    SetStatusView(this);
    linkListener_ = AddLinkListener([this](TLinkState state) { Post([this, state] { ShowLinkState(state); }); });
    // UpdateTitle may come from any thread: the caption changes on the window thread.
    SetTitleHook([this](const std::string& title) {
        if (QThread::currentThread() == thread()) {
            title_ = title;
            ShowAlarms();
        } else {
            Post([this, title] {
                title_ = title;
                ShowAlarms();
            });
        }
    });
    AddAlarmListener(this);
    SetMsgRefreshHook([this] {
        if (QThread::currentThread() == thread())
            RefreshMsgGrid();
        else
            Post([this] { RefreshMsgGrid(); });
    });
}

TfMain::~TfMain()
{
    RemoveLinkListener(linkListener_);
    RemoveAlarmListener(this);
    qApp->removeEventFilter(this);
    SetMsgRefreshHook(nullptr);
    SetTitleHook(nullptr);
    SetStatusView(nullptr);
}

void TfMain::BuildToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setContentsMargins(0, 0, 0, 0);
    if (ToolBar->layout()) {
        ToolBar->layout()->setSpacing(0);
        ToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    }
    addToolBar(Qt::TopToolBarArea, ToolBar);
    // After adding: the main window's layout resets the bar's size limits.
    ToolBar->setFixedHeight(30);

    auto add = [this](const char* name, int width, const char* hint, std::optional<QStyle::StandardPixmap> icon) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(width, 20);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        if (hint)
            button->setToolTip(QString::fromUtf8(hint));
        if (icon)
            button->setIcon(style()->standardIcon(*icon));
        else
            button->setEnabled(false); // a spacer
        ToolBar->addWidget(button);
        return button;
    };
    sbQuit = add("sbQuit", 25, "Quit Tepora/Win", QStyle::SP_DialogCloseButton);
    sbSep1 = add("sbSep1", 15, nullptr, std::nullopt);
    sbStatus = add("sbStatus", 25, "Program status information", QStyle::SP_MessageBoxInformation);
    SpeedButton2 = add("SpeedButton2", 15, nullptr, std::nullopt);
    sbDevice = add("sbDevice", 25, "Find device", QStyle::SP_DriveNetIcon);
    sbSep2 = add("sbSep2", 15, nullptr, std::nullopt);
    sbSep3 = add("sbSep3", 15, nullptr, std::nullopt);
    sbConfig = add("sbConfig", 25, "Tepora/Win Configuration...", QStyle::SP_FileDialogDetailedView);
    sbSep4 = add("sbSep4", 15, nullptr, std::nullopt);
    sbSepL = add("sbSepL", 479, nullptr, std::nullopt);

    connect(sbQuit, &QToolButton::clicked, this, [this] { QuitClick(); });
    connect(sbStatus, &QToolButton::clicked, this, [] { sbStatusClick(); });
    connect(sbDevice, &QToolButton::clicked, this, [this] { sbDeviceClick(); });
    connect(sbConfig, &QToolButton::clicked, this, [] { sbConfigClick(); });
}

void TfMain::BuildMenu()
{
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MenuCmd_File = MainMenu->addMenu(QStringLiteral("&File"));
    MenuCmd_File->setObjectName(QStringLiteral("MenuCmd_File"));

    auto add = [this](const char* name, const char* caption) {
        QAction* action = MenuCmd_File->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    MenuCmd_File_Status = add("MenuCmd_File_Status", "&Status...");
    MenuCmd_File_Config = add("MenuCmd_File_Config", "&Configuration...");
    N1 = MenuCmd_File->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    MenuCmd_File_Device = add("MenuCmd_File_Device", "&Device...");
    QAction* report = add("MenuCmd_File_Report", "&Report...");
    MenuCmd_File->addSeparator();
    MenuCmd_File_Mute = add("MenuCmd_File_Mute", "&Mute alarms for...");
    MenuCmd_File_TestAlarm = add("MenuCmd_File_TestAlarm", "Send &test alarm");
    MenuCmd_File_sep1 = MenuCmd_File->addSeparator();
    MenuCmd_File_sep1->setObjectName(QStringLiteral("MenuCmd_File_sep1"));
    MenuCmd_File_Exit = add("MenuCmd_File_Exit", "&Quit");
    MenuCmd_File_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

    connect(MenuCmd_File_Status, &QAction::triggered, this, [] { sbStatusClick(); });
    connect(MenuCmd_File_Config, &QAction::triggered, this, [] { sbConfigClick(); });
    connect(MenuCmd_File_Device, &QAction::triggered, this, [this] { sbDeviceClick(); });
    connect(MenuCmd_File_Exit, &QAction::triggered, this, [this] { QuitClick(); });
    connect(report, &QAction::triggered, this, [this] { ShowReportDialog(this); });
    connect(MenuCmd_File_Mute, &QAction::triggered, this, [this] { MenuCmd_MuteAlarmsClick(); });
    connect(MenuCmd_File_TestAlarm, &QAction::triggered, this, [this] { MenuCmd_TestAlarmClick(); });
}

bool TfMain::ShowPage(const QString& name)
{
    for (int i = 0; i < PageControl->count(); ++i)
        if (PageControl->tabText(i) == name) {
            PageControl->setCurrentIndex(i);
            return true;
        }
    return false;
}

namespace {

// Takes no clicks, no keys and no focus: an indicator check box shows what the device
// said and nothing else. Assistive technology still reads it as a check box.
class IndicatorFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

QCheckBox* MakeIndicator(QObject* filter, QWidget* parent, const char* name, const QString& text, int left, int top,
                         int width, int height)
{
    QCheckBox* box = MakeCheckBox(parent, name, text, left, top, width, height);
    box->setFocusPolicy(Qt::NoFocus);
    box->installEventFilter(filter);
    return box;
}

const char* const AgitatorPositions[7] = {"", "TL", "TR", "ML", "MR", "BL", "BR"};

} // namespace

void TfMain::BuildCurrentPage()
{
    CurrentValues = new QWidget;
    CurrentValues->setObjectName(QStringLiteral("CurrentValues"));
    PageControl->addTab(CurrentValues, QStringLiteral("Current"));
    auto* indicators = new IndicatorFilter(this);

    Label1 = MakeLabel(CurrentValues, "Label1", QString::fromUtf8("Temperatur (\xC2\xB0" "C)"), 10, 7);
    currTemp = MakeValueBox(CurrentValues, "currTemp", TValueBox::Look::Box, 108, 3, 53, 21);
    TempBand = MakeLabel(CurrentValues, "TempBand", QString(), 10, 27);
    TempBand->setToolTip(QStringLiteral("Set point and alarm band"));
    LastAnswer = MakeValueBox(CurrentValues, "LastAnswer", TValueBox::Look::Label, 108, 27, 88, 15);
    LastAnswer->setToolTip(QStringLiteral("Time of the last answer"));
    DoorOpen = MakeIndicator(indicators, CurrentValues, "DoorOpen", QStringLiteral("Door Open"), 10, 48, 97, 17);
    HeatingState =
        MakeIndicator(indicators, CurrentValues, "HeatingState", QStringLiteral("Heating State"), 10, 65, 95, 17);
    valHeating = MakeValueBox(CurrentValues, "valHeating", TValueBox::Look::Box, 100, 61, 53, 21);
    Cooler = MakeIndicator(indicators, CurrentValues, "Cooler", QStringLiteral("Cooler"), 10, 82, 97, 17);
    AlarmTune = MakeIndicator(indicators, CurrentValues, "AlarmTune", QStringLiteral("Alarm Tune"), 10, 100, 97, 17);
    Label8 = MakeLabel(CurrentValues, "Label8", QStringLiteral("Agitators"), 202, 7);
    StaleNote = MakeLabel(CurrentValues, "StaleNote", QString(), 10, 130);
    StaleNote->setGeometry(10, 130, 185, 30);
    StaleNote->setWordWrap(true);
    StaleNote->setVisible(false);

    Panel2 = MakePanel(CurrentValues, "Panel2", 200, 24, 210, 153);
    {
        QPalette palette = Panel2->palette();
        // The light 3-D face: a shade below the buttons' face.
        palette.setColor(QPalette::Window, palette.color(QPalette::Button).darker(105));
        Panel2->setPalette(palette);
        Panel2->setAutoFillBackground(true);
    }
    Panel4 = MakePanel(Panel2, "Panel4", 0, 45, 217, 9);
    Panel3 = MakePanel(Panel2, "Panel3", 0, 96, 217, 9);
    Panel5 = MakePanel(Panel2, "Panel5", 101, 0, 9, 153);

    QFont numberFont = font();
    numberFont.setBold(true);
    numberFont.setPointSize(10);
    for (int k = 1; k <= 6; ++k) {
        const AgitatorPlace& p = AgitatorPlaces[k];
        const std::string n(1, static_cast<char>('0' + k));
        a[k] = MakeIndicator(indicators, Panel2, ("a" + n).c_str(), QString(), p.boxLeft, p.boxTop, 17, 17);
        a[k]->setAccessibleName(QStringLiteral("Agitator %1 %2 online").arg(k).arg(QLatin1String(AgitatorPositions[k])));
        au[k] = MakeValueBox(Panel2, ("a" + n + "u").c_str(), TValueBox::Look::Box, p.speedLeft, p.speedTop,
                             65, 21);
        ac[k] = MakeValueBox(Panel2, ("a" + n + "c").c_str(), TValueBox::Look::Label, p.markerLeft,
                             p.markerTop, 5, 13);
        ac[k]->setText(ToQString(shown_.marker[k]));
        at[k] = MakeValueBox(Panel2, ("a" + n + "t").c_str(), TValueBox::Look::Label, p.textLeft, p.textTop,
                             65, 13);
        at[k]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        agitatorNumber[k] = new QLabel(ToQString(n + " " + AgitatorPositions[k]), Panel2);
        agitatorNumber[k]->setObjectName(QString::fromLatin1(p.numberName));
        agitatorNumber[k]->setFont(numberFont);
        agitatorNumber[k]->setGeometry(p.numberLeft, p.numberTop, 17, 16);
        agitatorNumber[k]->setAlignment((p.numberRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    for (QWidget* w : CurrentValues->findChildren<QWidget*>())
        baseFonts_.emplace(w, w->font());
    LayoutCurrentPage();
}

void TfMain::LayoutCurrentPage()
{
    const TCurrentPageLayout layout = CurrentPageLayout(CurrentValues->width(), CurrentValues->height());
    if (layout.scale == laidOutScale_)
        return;
    laidOutScale_ = layout.scale;
    for (const TPlacedControl& c : layout.controls) {
        auto* w = CurrentValues->findChild<QWidget*>(QString::fromStdString(c.name));
        if (!w)
            continue;
        w->setGeometry(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
        const auto base = baseFonts_.find(w);
        if (base == baseFonts_.end())
            continue;
        QFont f = base->second;
        if (w == currTemp && layout.temperatureFontPixels > 0)
            f.setPixelSize(layout.temperatureFontPixels);
        else if (c.fontScale != 1 && f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * c.fontScale);
        else if (c.fontScale != 1)
            f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * c.fontScale + 0.5)));
        w->setFont(f);
        // The captions are as wide as their text, at the place the layout gives.
        if (w == Label1 || w == Label8) {
            w->adjustSize();
            w->move(c.rect.left, c.rect.top);
        }
    }
}

void TfMain::BuildTrendPage()
{
    trendMarkers_ = std::make_unique<TAlarmTrendMarkers>();
    TrendPage = new TTrendPage;
    PageControl->addTab(TrendPage, QStringLiteral("Trend"));
}

void TfMain::BuildMsgPage()
{
    MsgPage = new QWidget;
    MsgPage->setObjectName(QStringLiteral("MsgPage"));
    PageControl->addTab(MsgPage, QStringLiteral("Messages"));

    MsgGrid = new QTableWidget(MsgListSize, 1, MsgPage);
    MsgGrid->setObjectName(QStringLiteral("MsgGrid"));
    MsgGrid->setFixedWidth(545);
    MsgGrid->horizontalHeader()->hide();
    MsgGrid->verticalHeader()->hide();
    MsgGrid->verticalHeader()->setMinimumSectionSize(1);
    MsgGrid->verticalHeader()->setDefaultSectionSize(15);
    MsgGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MsgGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MsgGrid->setColumnWidth(0, 2000);
    MsgGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MsgGrid->setWordWrap(false);
    MsgGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int r = 0; r < MsgListSize; ++r) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        MsgGrid->setItem(r, 0, item);
    }
    auto* row = new QHBoxLayout(MsgPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(MsgGrid);
    row->addStretch(1);

    btnNewMsg = MakeButton(MsgPage, "btnNewMsg", QStringLiteral("new..."), 568, 24, 97, 25);
    btnSaveMsgs = MakeButton(MsgPage, "btnSaveMsgs", QStringLiteral("save..."), 568, 56, 97, 25);
    btnDelMsgs = MakeButton(MsgPage, "btnDelMsgs", QStringLiteral("delete..."), 568, 88, 97, 25);
    connect(btnNewMsg, &QPushButton::clicked, this, [this] { btnNewMsgClick(); });
    connect(btnSaveMsgs, &QPushButton::clicked, this, [this] { btnSaveMsgsClick(); });
    connect(btnDelMsgs, &QPushButton::clicked, this, [this] { btnDelMsgsClick(); });
}

void TfMain::BuildAlarmBanner()
{
    AlarmBanner = new QFrame(this);
    AlarmBanner->setObjectName(QStringLiteral("AlarmBanner"));
    QPalette palette = AlarmBanner->palette();
    palette.setColor(QPalette::Window, ColorOf(TColor::Red));
    palette.setColor(QPalette::WindowText, ColorOf(TColor::White));
    AlarmBanner->setPalette(palette);
    AlarmBanner->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(AlarmBanner);
    row->setContentsMargins(6, 2, 6, 2);
    AlarmText = new QLabel(AlarmBanner);
    AlarmText->setObjectName(QStringLiteral("AlarmText"));
    AlarmText->setTextFormat(Qt::PlainText);
    AlarmText->setWordWrap(true);
    QFont bold = font();
    bold.setBold(true);
    AlarmText->setFont(bold);
    btnAcknowledge = new QPushButton(QStringLiteral("Acknowledge"), AlarmBanner);
    btnAcknowledge->setObjectName(QStringLiteral("btnAcknowledge"));
    row->addWidget(AlarmText, 1);
    row->addWidget(btnAcknowledge, 0);
    AlarmBanner->hide();
    connect(btnAcknowledge, &QPushButton::clicked, this, [this] { btnAcknowledgeClick(); });
    // A pending alarm comes and counts down without a delivery to tell the window: the
    // banner looks at the alarms once a second.
    auto* bannerTimer = new QTimer(this);
    bannerTimer->setInterval(1000);
    bannerTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(bannerTimer, &QTimer::timeout, this, [this] { ShowAlarms(); });
    bannerTimer->start();
}

void TfMain::BuildBottomPanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setFixedHeight(59);

    QFont bold = font();
    bold.setBold(true);

    Label4 = MakeLabel(Panel1, "Label4", QStringLiteral("Sample rate (d hh:mm:ss):"), 0, 6);
    DataFN = MakeEdit(Panel1, "DataFN", 296, 3, 337, 21);
    DataFN->setEnabled(false);
    btnDataFN = MakeButton(Panel1, "btnDataFN", QStringLiteral(":::"), 635, 3, 22, 21);
    btnDataFN->setFont(bold);
    peDur_d = MakeEdit(Panel1, "peDur_d", 125, 3, 23, 21);
    peDur_hh = MakeEdit(Panel1, "peDur_hh", 151, 3, 23, 21);
    Label6 = MakeLabel(Panel1, "Label6", QStringLiteral(":"), 176, 6);
    Label6->setFont(bold);
    Label6->adjustSize();
    peDur_mm = MakeEdit(Panel1, "peDur_mm", 182, 3, 23, 21);
    Label7 = MakeLabel(Panel1, "Label7", QStringLiteral(":"), 207, 6);
    Label7->setFont(bold);
    Label7->adjustSize();
    peDur_ss = MakeEdit(Panel1, "peDur_ss", 213, 3, 23, 21);
    Label5 = MakeLabel(Panel1, "Label5", QStringLiteral("File name:"), 245, 6);
    btnStart = MakeButton(Panel1, "btnStart", QStringLiteral("Start"), 296, 26, 48, 25);
    btnStop = MakeButton(Panel1, "btnStop", QStringLiteral("Stop"), 353, 26, 48, 25);
    btnStop->setEnabled(false);

    // Start texts; replaced by the sample rate at the first paint.
    peDur_d->setText(QStringLiteral("0"));
    peDur_hh->setText(QStringLiteral("01"));
    peDur_mm->setText(QStringLiteral("00"));
    peDur_ss->setText(QStringLiteral("00"));
    for (QLineEdit* field : {peDur_d, peDur_hh, peDur_mm, peDur_ss})
        connect(field, &QLineEdit::textChanged, this, [this] { peDur_dChange(); });

    connect(btnDataFN, &QPushButton::clicked, this, [this] { btnDataFNClick(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
}

} // namespace tepora
