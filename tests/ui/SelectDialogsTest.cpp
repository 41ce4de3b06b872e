#include "media/formats/EnumMediaType.h"
#include "media/devices/SysDevEnum.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TabOrder.h"
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct DialogCase {
    const char* name;
    TSelectDeviceForm* (*form)(ProgramWindows&);
    TListBox* (*devices)(ProgramWindows&);
    TListBox* (*formats)(ProgramWindows&);
    QString caption;
    QSize client;
    QRect deviceList, formatList, ok, cancel;
    QString label1, label2;
};

std::vector<DialogCase> Dialogs()
{
    return {
        {"video", [](ProgramWindows& w) -> TSelectDeviceForm* { return w.video; },
         [](ProgramWindows& w) { return w.video->LB_VideoDevice; },
         [](ProgramWindows& w) { return w.video->LB_VideoMediaType; },
         QStringLiteral("ビデオデバイスとメディアタイプの選択"), QSize(516, 309), QRect(8, 24, 490, 97),
         QRect(8, 160, 490, 97), QRect(342, 263, 75, 25), QRect(423, 263, 75, 25),
         QStringLiteral("ビデオデバイスの選択"),
         QStringLiteral("ビデオメディアタイプの選択（高解像度を選択すると、こま落ちなどします）")},
        {"audio", [](ProgramWindows& w) -> TSelectDeviceForm* { return w.audio; },
         [](ProgramWindows& w) { return w.audio->LB_AudioDevice; },
         [](ProgramWindows& w) { return w.audio->LB_AudioMediaType; },
         QStringLiteral("オーディオデバイスとメディアの選択"), QSize(538, 310), QRect(8, 27, 505, 97),
         QRect(8, 160, 505, 97), QRect(357, 263, 75, 25), QRect(438, 263, 75, 25),
         QStringLiteral("オーディオデバイスの選択"), QStringLiteral("オーディオメディアタイプの選択")},
    };
}

// Fills both lists of a dialog with rows that need no device behind them.
void FillRows(TListBox* devices, TListBox* formats)
{
    devices->Items().Add(QStringLiteral("Device A"));
    formats->Items().Add(QStringLiteral("Format 1"));
    formats->Items().Add(QStringLiteral("Format 2"));
}
}  // namespace

TEST(SelectDialogs, LayoutAndTexts)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        EXPECT_FALSE(form->isVisible());  // created hidden
        EXPECT_EQ(form->windowTitle(), c.caption);
        EXPECT_EQ(form->size(), c.client);
        EXPECT_EQ(form->minimumSize(), c.client);  // fixed frame
        EXPECT_EQ(form->maximumSize(), c.client);
        EXPECT_EQ(c.devices(windows)->geometry(), c.deviceList);
        EXPECT_EQ(c.formats(windows)->geometry(), c.formatList);
        EXPECT_EQ(form->B_Ok->geometry(), c.ok);
        EXPECT_EQ(form->B_Cancel->geometry(), c.cancel);
        EXPECT_EQ(form->B_Ok->text(), QStringLiteral("Ok(&O)"));
        EXPECT_EQ(form->B_Cancel->text(), QStringLiteral("Cancel(&C)"));
        EXPECT_EQ(form->Label1->text(), c.label1);
        EXPECT_EQ(form->Label2->text(), c.label2);
        EXPECT_EQ(form->Label2->pos(), QPoint(8, 141));
        EXPECT_FALSE(form->B_Ok->isDefault());
        EXPECT_FALSE(form->B_Cancel->isDefault());
        EXPECT_EQ(c.devices(windows)->ItemIndex(), -1);
        EXPECT_EQ(TabStops(c.devices(windows), 4),
                  (std::vector<QWidget*>{c.devices(windows), c.formats(windows), form->B_Ok, form->B_Cancel}));
    }
}

TEST(SelectDialogs, OkNeedsADeviceAndAFormat)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        TListBox* devices = c.devices(windows);
        TListBox* formats = c.formats(windows);
        devices->OnClick = nullptr;  // no device behind the rows
        FillRows(devices, formats);
        const QString message = QStringLiteral("デバイスと、メディアタイプを選択してください。");

        ModalWatcher watcher;
        bool stillOpenAfterRefusals = false;
        watcher
            .Then([&](QWidget*) { form->B_Ok->click(); })  // nothing selected
            .Then(&ModalWatcher::Close)                    // the message box
            .Then([&](QWidget*) {                          // the dialog is still there
                devices->SetItemIndex(0);
                form->B_Ok->click();  // a device but no format
            })
            .Then(&ModalWatcher::Close)
            .Then([&](QWidget*) {
                stillOpenAfterRefusals = form->isVisible();
                formats->SetItemIndex(1);
                form->B_Ok->click();
            });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_TRUE(stillOpenAfterRefusals);
        EXPECT_EQ(watcher.Seen().size(), 5);
        EXPECT_EQ(watcher.BoxTexts(), (QStringList{message, message}));
        EXPECT_EQ(formats->ItemIndex(), 1);  // the selection stays after closing
    }
}

TEST(SelectDialogs, EscDoesNothingEnterOnlyThroughAFocusedButtonCloseBoxCancels)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        TListBox* devices = c.devices(windows);
        TListBox* formats = c.formats(windows);
        devices->OnClick = nullptr;
        FillRows(devices, formats);
        devices->SetItemIndex(0);
        formats->SetItemIndex(0);

        // Esc and Enter on a list leave it open; Enter on the focused Cancel cancels.
        bool openAfterKeys = false;
        ModalWatcher watcher;
        watcher.Then([&](QWidget*) {
            formats->setFocus();
            QTest::keyClick(form, Qt::Key_Escape);
            QTest::keyClick(formats, Qt::Key_Return);
            QTest::qWait(30);
            openAfterKeys = form->isVisible();
            form->B_Cancel->setFocus();
            QTest::keyClick(form->B_Cancel, Qt::Key_Return);
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        EXPECT_TRUE(openAfterKeys);

        // Enter on the focused OK runs the OK check (both selected: closes with OK).
        watcher.Then([&](QWidget*) {
            form->B_Ok->setFocus();
            QTest::keyClick(form->B_Ok, Qt::Key_Enter);
        });
        EXPECT_EQ(form->ShowModal(), mrOk);

        // The close box cancels.
        watcher.Then([&](QWidget*) { form->close(); });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        EXPECT_TRUE(watcher.BoxTexts().isEmpty());  // no message box on the way
    }
}

TEST(SelectDialogs, EveryShowingStartsOnTheDeviceListAndArrowKeysSelect)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        TListBox* devices = c.devices(windows);
        TListBox* formats = c.formats(windows);
        int deviceClicks = 0;
        devices->OnClick = [&](QObject*) { ++deviceClicks; };
        // Two starts in a row, each with fresh rows, answered from the keyboard
        // only: Down on the device list, Tab, Down on the formats, Tab to OK, Space.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            devices->Items().Clear();
            formats->Items().Clear();
            devices->Items().Add(QStringLiteral("Device A"));
            formats->Items().Add(QStringLiteral("Format 1"));
            QWidget* focusAtShow = nullptr;
            ModalWatcher watcher;
            watcher.Then([&](QWidget*) {
                focusAtShow = form->focusWidget();
                QTest::keyClick(devices, Qt::Key_Down);
                QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
                QTest::keyClick(form->focusWidget(), Qt::Key_Down);
                QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
                QTest::keyClick(form->focusWidget(), Qt::Key_Space);
            });
            EXPECT_EQ(form->ShowModal(), mrOk);
            EXPECT_EQ(focusAtShow, devices);
            EXPECT_EQ(devices->ItemIndex(), 0);
            EXPECT_EQ(formats->ItemIndex(), 0);
            EXPECT_EQ(deviceClicks, run + 1);
            EXPECT_TRUE(watcher.BoxTexts().isEmpty());
        }
    }
}
