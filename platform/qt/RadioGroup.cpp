#include "platform/qt/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>

#include "platform/RadioGroupIndex.h"

namespace tepora {

TRadioGroupBox::TRadioGroupBox(const QString& caption, const QStringList& items, OutOfRange rule,
                               Layout layout, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), rule_(rule), layout_(layout)
{
    // In rows, the items start below the title, which sits on the frame's top line.
    const int top = std::max(layout_.rowTop, QFontMetrics(font()).height());
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        if (layout_.itemWidth > 0)
            item->setGeometry(8, top + i * layout_.rowStep, layout_.itemWidth, layout_.rowStep + 1);
        group_->addButton(item, i);
        items_.push_back(item);
    }
}

void TRadioGroupBox::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    if (layout_.itemWidth > 0 || items_.empty())
        return;
    const int top = contentsRect().top();
    const int room = height() - top - 2;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const int y = top + room * i / count;
        const int next = top + room * (i + 1) / count;
        items_[static_cast<size_t>(i)]->setGeometry(6, y, width() - 10, next - y);
    }
}

int TRadioGroupBox::ItemIndex() const
{
    return group_->checkedId(); // -1 when none is checked
}

void TRadioGroupBox::SetItemIndex(int index)
{
    const int target = rule_ == OutOfRange::NearestChoice ? RadioGroupIndex(index, Count())
                       : (index >= 0 && index < Count()) ? index
                                                          : -1;
    if (target >= 0) {
        items_[static_cast<size_t>(target)]->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked item go by itself.
    group_->setExclusive(false);
    for (QRadioButton* item : items_)
        item->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroupBox::Item(int index) const
{
    return (index >= 0 && index < Count()) ? items_[static_cast<size_t>(index)] : nullptr;
}

QString TRadioGroupBox::ItemText(int index) const
{
    QRadioButton* item = Item(index);
    return item ? item->text() : QString();
}

QWidget* TRadioGroupBox::FocusItem() const
{
    QRadioButton* item = Item(ItemIndex());
    return item ? item : Item(0);
}

} // namespace tepora
