// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text rows: the rows of a list box, or a plain list in memory.

#include <QString>
#include <QStringList>

class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual QString Strings(int index) const = 0;
    virtual void Add(const QString& text) = 0;
    virtual void Clear() = 0;
};

class TStringList : public TStrings {
public:
    int Count() const override { return int(rows_.size()); }
    QString Strings(int index) const override { return rows_.value(index); }
    void Add(const QString& text) override { rows_ << text; }
    void Clear() override { rows_.clear(); }
    const QStringList& Rows() const { return rows_; }

private:
    QStringList rows_;
};
