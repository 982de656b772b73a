#pragma once
// The widget kit shared by the windows: controls placed at fixed positions and named as
// their object names, and changes that touch a control only when something changes.
#include <QColor>
#include <QFont>
#include <QString>

#include <initializer_list>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tepora {

// Sets the text only when it differs (no repaint, no change signal otherwise).
void SetTextIfDifferent(QLineEdit* edit, const QString& text);
// Sets the palette's Base colour only when it differs.
void SetBaseColor(QWidget* widget, const QColor& color);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top);
QFrame* MakePanel(QWidget* parent, const char* name, int left, int top, int width, int height);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height);
// A caption and the edit box it names, side by side: the label at (labelLeft, labelTop)
// sized to its text, the box at (left, top) with the given size. The label goes to
// *label when asked for.
QLineEdit* MakeLabelledEdit(QWidget* parent, const char* labelName, const QString& caption,
                            int labelLeft, int labelTop, const char* editName, int left, int top,
                            int width, int height, QLabel** label = nullptr);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width, int height);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width, int height);

// An edit box that shows its own name until the first get (the configuration dialog's
// boxes, as the incubator's values have not been read yet).
QLineEdit* MakeNamedEdit(QWidget* parent, const char* name, int left, int top, int width, int height);
// A caption and its edit box (as MakeLabelledEdit), the box showing its own name.
QLineEdit* MakeNamedLabelledEdit(QWidget* parent, const char* labelName, const QString& caption,
                                 int labelLeft, int labelTop, const char* name, int left, int top,
                                 int width, int height);
QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, int left, int top,
                     int width, int height);

// The fonts of the dialogs drawn at fixed pixel positions.
//
// A caption and the room it has before the box beside it, in pixels.
struct CaptionRoom {
    const char* text;
    int width;
};
// The desktop's font (QFontDatabase::GeneralFont) at the 11 pixels the layouts were
// drawn for.
QFont DialogFont();
// base at the largest pixel size from 11 down to smallestPixels at which every caption
// fits its room; with narrower, semi-condensed and then condensed are tried as well when
// no size fits unstretched. Nothing fits: the last one tried (the smallest, narrowest).
QFont DialogFont(QFont base, std::initializer_list<CaptionRoom> captions, int smallestPixels,
                 bool narrower = false);

} // namespace tepora
