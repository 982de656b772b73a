#pragma once
// The widget kit's radio group: a framed group of radio items with one index, -1 while
// no item is marked, and its rule for an index outside the choices.
#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;
class QResizeEvent;

namespace tepora {

class TRadioGroupBox : public QGroupBox {
    Q_OBJECT
public:
    // What SetItemIndex marks for an index outside 0..Count()-1.
    enum class OutOfRange {
        NearestChoice, // RadioGroupIndex: below -1 none, beyond the last choice the last
        NoChoice,      // none
    };
    // itemWidth above 0: the items one below the other from rowTop (or below the title,
    // when the font's line is higher), rowStep apart, each
    // itemWidth wide; 0: the items share the room below the caption evenly, whatever the
    // group's size, so that many choices fit a fixed height.
    struct Layout {
        int itemWidth = 0;
        int rowTop = 13;
        int rowStep = 16;
    };

    TRadioGroupBox(const QString& caption, const QStringList& items, OutOfRange rule,
                   Layout layout, QWidget* parent);

    int Count() const { return static_cast<int>(items_.size()); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const; // nullptr outside the choices
    QString ItemText(int index) const;
    // The marked item, or the first when none is marked.
    QWidget* FocusItem() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> items_;
    OutOfRange rule_;
    Layout layout_;
};

} // namespace tepora
