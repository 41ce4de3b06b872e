// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/ListBox.h"
#include "forms/Application.h"
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
struct Quiet {
    explicit Quiet(int& depth) : depth_(depth) { ++depth_; }
    ~Quiet() { --depth_; }
    int& depth_;
};

// Every row at the list's item height and as wide as its text, so that a
// row longer than the list scrolls sideways instead of being cut off.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const int& itemHeight, QObject* parent) : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_);
    }

private:
    const int& itemHeight_;
};
}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent), items_(*this)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    // Rows differ in width: each is measured (a uniform size would take one
    // row's width for all).
    setUniformItemSizes(false);
    setItemDelegate(new RowDelegate(itemHeight_, this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);  // long rows scroll, as in a plain list box
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (quiet_ == 0 && OnClick)
            RunHandler([this] { OnClick(this); });
    });
}

int TListBox::ItemIndex() const
{
    const auto selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void TListBox::SetItemIndex(int index)
{
    Quiet quiet(quiet_);
    if (index < 0)
        clearSelection();
    else
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TListBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (ItemIndex() < 0 && count() > 0) {
            // A user's selection: OnClick runs.
            setCurrentRow(qMax(0, currentRow()), QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}

void TListBox::SetItemHeight(int pixels)
{
    itemHeight_ = pixels;
    doItemsLayout();
    KeepWholeRows();
}

bool TListBox::viewportEvent(QEvent* event)
{
    const bool handled = QListWidget::viewportEvent(event);
    // The view changes size when the list does, and when a scroll bar
    // comes or goes.
    if (event->type() == QEvent::Resize)
        KeepWholeRows();
    return handled;
}

void TListBox::KeepWholeRows()
{
    if (itemHeight_ <= 0)
        return;
    // The room there is for rows, and what a whole number of them leaves.
    const int room = viewport()->height() + blankBelowRows_;
    const int blank = room > itemHeight_ ? room % itemHeight_ : 0;
    if (blank == blankBelowRows_)
        return;
    blankBelowRows_ = blank;
    setViewportMargins(0, 0, 0, blank);
}

void TListBox::ScrollToStart()
{
    scrollToTop();
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

QString TListBox::Rows::Strings(int index) const
{
    const QListWidgetItem* item = box_.item(index);
    return item ? item->text() : QString();
}

void TListBox::Rows::Add(const QString& text)
{
    Quiet quiet(box_.quiet_);
    box_.addItem(new QListWidgetItem(text));
}

void TListBox::Rows::Clear()
{
    Quiet quiet(box_.quiet_);
    box_.clear();
    // The rows that come next are shown from the first one.
    box_.ScrollToStart();
}
