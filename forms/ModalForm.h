// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog forms shown modally: a button may carry a modal result that closes
// the form after its click handler ran, unless the handler set the form's
// result back to mrNone. Esc does nothing; Enter presses a button only while
// that button has the focus; the close box closes with mrCancel.

#include <QDialog>
#include <functional>

class QPushButton;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TModalForm : public QDialog {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr);

    // Runs the modal loop until a result is set; returns it (mrOk or mrCancel).
    int ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }

    // Gives the button its modal result and click handler (either may be empty).
    void BindButton(QPushButton* button, TModalResult result, std::function<void()> onClick = {});

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    TModalResult modalResult_ = mrNone;
};

// The look every form of the program shares: "Tahoma" 11 pixels high.
void SetFormFont(QWidget* form);
