// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A push button whose access key (the "&" letter of its caption) works only
// while it is enabled, so two buttons may share a key when at most one of
// them is enabled at a time: the key presses the enabled one.

#include <QPushButton>

class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void UpdateAccessKey();
};
