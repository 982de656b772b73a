#pragma once
// The status dialog, the program's "about" box: title, version, subtitle and trader
// lines from the settings file, with the connection state and the identified device.
#include <QDialog>

#include <array>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tepora {

class TIniFile;

// The dialog's changing texts.
struct TStatusTexts {
    std::string caption;
    std::string titleVersion;
    std::string subTitle;
    std::array<std::string, 6> traderInfo;
    std::string connection;
    std::string device;
    std::string files; // the folder of the settings file and the logs
};

// The texts for the settings file ini (nullptr: every key missing) and the program's
// current values Connected, OpenComNo, DeviceName, DeviceVersion and IniFileName.
TStatusTexts BuildStatusTexts(const TIniFile* ini);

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
