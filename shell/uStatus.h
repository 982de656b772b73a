#pragma once
// The status dialog, the program's "about" box: title, version, subtitle and trader
// lines from the settings file, with the connection state and the identified device.
#include <QDialog>

#include "shell/StatusForm.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace tepora {

class TfStatus : public QDialog {
    Q_OBJECT
public:
    TfStatus();

    // Puts the texts into the labels and the caption.
    void ShowTexts(const TStatusTexts& texts);

    QLabel* lblTitleVersion;
    QLabel* lblSubTitle;
    QLabel* Image1;
    QLabel* Image2;
    QGroupBox* CreatedBy;
    QGroupBox* TradedBy;
    QLabel* lblTraderInfo[6];
    QGroupBox* HWSW_Info;
    QLabel* lblDevice;
    QLabel* lblConnection;
    QLabel* lblFiles;
    QLabel* lblInternalVersion;
    QPushButton* btnOK;
};

} // namespace tepora
