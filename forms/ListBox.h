// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list box: unsorted, single selection. OnClick runs whenever the user
// changes the selection (mouse or keyboard); filling or emptying the list
// from the program raises none. It shows whole rows only, as a list box of
// integral height does: its view is a whole number of rows high, with or
// without a horizontal scroll bar.

#include "forms/Strings.h"
#include <QListWidget>
#include <functional>

class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    // The rows; changing them selects nothing and raises no click.
    TStrings& Items() { return items_; }
    // The selected row, or -1.
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemHeight(int pixels);
    // Scrolls to the first row and to the rows' start.
    void ScrollToStart();

    std::function<void(QObject*)> OnClick;

protected:
    // An arrow key on a list with no selection selects the row under the
    // cursor (the first row when there is none), as a list box does.
    void keyPressEvent(QKeyEvent* event) override;
    // Whole rows only: the view is a whole number of rows high, and what is
    // left over stays blank above the horizontal scroll bar (or the frame),
    // so that no row shows half hidden under the bar.
    bool viewportEvent(QEvent* event) override;

private:
    class Rows : public TStrings {
    public:
        explicit Rows(TListBox& box) : box_(box) {}
        int Count() const override { return box_.count(); }
        QString Strings(int index) const override;
        void Add(const QString& text) override;
        void Clear() override;

    private:
        TListBox& box_;
    };

    void KeepWholeRows();

    Rows items_;
    int quiet_ = 0;
    int itemHeight_ = 13;
    int blankBelowRows_ = 0;
};
