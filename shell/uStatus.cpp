#include "shell/uStatus.h"

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "shell/Windows.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// Colours of the classic desktop's title bars.
const QColor ActiveTitleColour(153, 180, 209);
const QColor InactiveTitleColour(191, 205, 219);
const QColor GreyText(128, 128, 128);

QFont SansFont(int points, bool bold = false)
{
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void SetBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void SetTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// The program's emblem: an incubator cabinet with a shaker platform and a flask, drawn
// in the given colour on a transparent ground.
QPixmap Emblem(const QColor& colour)
{
    QPixmap pixmap(39, 41);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 33, 35), 4, 4); // cabinet
    p.drawLine(QPointF(7, 31), QPointF(32, 31));    // shaker platform
    QPainterPath flask;                              // conical flask on the platform
    flask.moveTo(17, 10);
    flask.lineTo(17, 17);
    flask.lineTo(11, 29);
    flask.lineTo(28, 29);
    flask.lineTo(22, 17);
    flask.lineTo(22, 10);
    p.drawPath(flask);
    p.setPen(QPen(colour, 1.5));
    p.drawArc(QRectF(8, 33, 8, 4), 0, 180 * 16); // movement marks under the platform
    p.drawArc(QRectF(23, 33, 8, 4), 0, 180 * 16);
    return pixmap;
}

QLabel* Line(QWidget* parent, const QString& text, int left, int top, int width, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, 17);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText); // texts from the settings file and the device
    return label;
}

} // namespace

TfStatus::TfStatus()
{
    setWindowTitle("fStatus");
    setFont(DialogFont());
    setModal(true);
    // 582 x 409 with the window frame (4-pixel borders, 19-pixel title bar).
    setFixedSize(574, 382);
    SetBackground(this, InactiveTitleColour);

    lblTitleVersion = new QLabel(this);
    lblTitleVersion->setGeometry(0, 0, 560, 45);
    lblTitleVersion->setAlignment(Qt::AlignCenter);
    lblTitleVersion->setTextFormat(Qt::PlainText);
    QFont titleFont = SansFont(24, true);
    titleFont.setItalic(true);
    titleFont.setUnderline(true);
    lblTitleVersion->setFont(titleFont);
    SetBackground(lblTitleVersion, ActiveTitleColour);
    SetTextColour(lblTitleVersion, GreyText);

    lblSubTitle = new QLabel(this);
    lblSubTitle->setGeometry(0, 44, 560, 17);
    lblSubTitle->setAlignment(Qt::AlignCenter);
    lblSubTitle->setTextFormat(Qt::PlainText);
    lblSubTitle->setFont(SansFont(10));
    SetBackground(lblSubTitle, ActiveTitleColour);
    SetTextColour(lblSubTitle, GreyText);

    Image1 = new QLabel(this);
    Image1->setGeometry(10, 8, 39, 41);
    Image1->setScaledContents(true);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(Emblem(QColor(90, 110, 130)));
    Image2 = new QLabel(this);
    Image2->setGeometry(18, 8, 39, 41);
    Image2->setScaledContents(true);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(Emblem(Qt::white));

    const QFont frameFont = SansFont(10, true);
    const QFont lineFont = SansFont(10);

    CreatedBy = new QGroupBox("Created by", this);
    CreatedBy->setGeometry(10, 78, 207, 135);
    CreatedBy->setFont(frameFont);
    const char* const createdLines[] = {"Tepora/Win", "Incubator monitoring", "and configuration",
                                        "for Linux", "Qt 6 edition"};
    int top = 20;
    for (const char* text : createdLines) {
        Line(CreatedBy, text, 8, top, 191, lineFont);
        top += 18;
    }

    TradedBy = new QGroupBox("Traded by", this);
    TradedBy->setGeometry(226, 78, 319, 135);
    TradedBy->setFont(frameFont);
    for (int i = 0; i < 6; ++i)
        lblTraderInfo[i] = Line(TradedBy, QString(), 8, 20 + 18 * i, 303, lineFont);

    HWSW_Info = new QGroupBox("Program information", this);
    HWSW_Info->setGeometry(10, 222, 535, 77);
    HWSW_Info->setFont(frameFont);
    lblDevice = Line(HWSW_Info, QString(), 8, 20, 519, lineFont);
    lblConnection = Line(HWSW_Info, QString(), 8, 38, 519, lineFont);
    lblFiles = Line(HWSW_Info, QString(), 8, 56, 519, lineFont);

    lblInternalVersion = new QLabel("V1.4.1 (17.08.2023)", this);
    lblInternalVersion->move(448, 301);
    lblInternalVersion->adjustSize();

    btnOK = MakeButton(this, "btnOK", "OK", 240, 330, 65, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfStatus::ShowTexts(const TStatusTexts& t)
{
    setWindowTitle(ToQString(t.caption));
    lblTitleVersion->setText(ToQString(t.titleVersion));
    lblSubTitle->setText(ToQString(t.subTitle));
    for (size_t i = 0; i < t.traderInfo.size(); ++i)
        lblTraderInfo[i]->setText(ToQString(t.traderInfo[i]));
    lblConnection->setText(ToQString(t.connection));
    lblDevice->setText(ToQString(t.device));
    lblFiles->setText(ToQString(t.files));
}

void sbStatusClick()
{
    if (!fStatus)
        return;
    fStatus->ShowTexts(BuildStatusTexts(IniFile.get()));
    fStatus->exec();
}

} // namespace tepora
