#include "forms/ListBox.h"
#include "forms/Application.h"
#include <QKeyEvent>

namespace {
struct Quiet {
    explicit Quiet(int& depth) : depth_(depth) { ++depth_; }
    ~Quiet() { --depth_; }
    int& depth_;
};
}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent), items_(*this)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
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
}

QString TListBox::Rows::Strings(int index) const
{
    const QListWidgetItem* item = box_.item(index);
    return item ? item->text() : QString();
}

void TListBox::Rows::Add(const QString& text)
{
    Quiet quiet(box_.quiet_);
    auto* item = new QListWidgetItem(text);
    item->setSizeHint(QSize(0, box_.itemHeight_));
    box_.addItem(item);
}

void TListBox::Rows::Clear()
{
    Quiet quiet(box_.quiet_);
    box_.clear();
}
