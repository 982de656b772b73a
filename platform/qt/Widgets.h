#pragma once
// The widget kit shared by the windows: controls placed at fixed positions and named as
// their object names, and changes that touch a control only when something changes.
#include <QColor>
#include <QString>

class QCheckBox;
class QFrame;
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

} // namespace tepora
