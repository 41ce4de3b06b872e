// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/StyleManager.h"
#include "media/formats/EnumMediaType.h"
#include "media/devices/SysDevEnum.h"
#include "tests/support/Devices.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TabOrder.h"
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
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

TEST(SelectDialogs, EveryShowingStartsWithTheFirstRowInView)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        TListBox* devices = c.devices(windows);
        TListBox* formats = c.formats(windows);
        devices->OnClick = nullptr;
        auto fill = [&] {
            for (int i = 0; i < 20; ++i)
                devices->Items().Add(QStringLiteral("Camera %1").arg(i));
            for (int i = 0; i < 30; ++i)
                formats->Items().Add(QStringLiteral("Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 %1X480, 16 bits "
                                                    "and some more text than the list can show")
                                         .arg(640 + i));
        };
        // The first showing: the user scrolls both lists to their far end.
        fill();
        ModalWatcher watcher;
        watcher.Then([&](QWidget*) {
            for (TListBox* list : {devices, formats}) {
                list->scrollToBottom();
                list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
            }
            EXPECT_GT(devices->verticalScrollBar()->value(), 0);
            EXPECT_GT(formats->horizontalScrollBar()->value(), 0);
            form->B_Cancel->click();
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        // Emptied and filled again while hidden, as the next start does.
        devices->Items().Clear();
        formats->Items().Clear();
        fill();
        struct Seen {
            int vertical = -1, horizontal = -1;
            QRect firstRow;
            QRect view;
        } seen[2];
        watcher.Then([&](QWidget*) {
            TListBox* lists[] = {devices, formats};
            for (int i = 0; i < 2; ++i)
                seen[i] = {lists[i]->verticalScrollBar()->value(), lists[i]->horizontalScrollBar()->value(),
                           lists[i]->visualItemRect(lists[i]->item(0)), lists[i]->viewport()->rect()};
            form->B_Cancel->click();
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.vertical, 0);
            EXPECT_EQ(s.horizontal, 0);
            EXPECT_EQ(s.firstRow.topLeft(), QPoint(0, 0)) << "the first row is out of view";
            EXPECT_TRUE(s.view.contains(s.firstRow.topLeft()));
        }
        devices->Items().Clear();
        formats->Items().Clear();
    }
}

// At the dialog's fixed size, a list whose rows are wider than it shows its
// horizontal scroll bar, and scrolled to its end, by the scroll bar or by the
// End key, its last row is wholly in view above that bar.
TEST(SelectDialogs, TheLastRowIsWhollyInViewAboveTheScrollBar)
{
    // Under the program's style, as the user sees them.
    ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue")));
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        EXPECT_EQ(form->size(), c.client);
        // Seven rows fill the list without a scroll bar; many need one.
        for (int rows : {7, 40}) {
            for (TListBox* list : {c.devices(windows), c.formats(windows)}) {
                SCOPED_TRACE(rows);
                list->OnClick = nullptr;
                // Filled while shown, as a click on a device fills the format list.
                for (int i = 0; i < rows; ++i)
                    list->Items().Add(QStringLiteral("Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, %1 "
                                                     "Hertz, 16 Bits, 2 Channels, and more than the list can show")
                                          .arg(8000 + i));
                QScrollBar* sideways = list->horizontalScrollBar();
                EXPECT_TRUE(QTest::qWaitFor([&] { return sideways->isVisible(); }));
                const QRect bar(sideways->mapTo(list, QPoint(0, 0)), sideways->size());
                const QRect view(list->viewport()->mapTo(list, QPoint(0, 0)), list->viewport()->size());
                EXPECT_LT(view.bottom(), bar.top()) << "the view reaches under the scroll bar";
                // Rows are as wide as their text: only their height is to fit.
                auto inView = [list](const QRect& row) {
                    return row.top() >= 0 && row.bottom() < list->viewport()->height();
                };
                // Whole rows only, none half under the bar.
                EXPECT_EQ(list->viewport()->height() % 13, 0) << list->viewport()->height();
                for (int i = 0; i < list->count(); ++i) {
                    const QRect row = list->visualItemRect(list->item(i));
                    if (row.bottom() >= 0 && row.top() < list->viewport()->height()) {
                        EXPECT_TRUE(inView(row)) << "row " << i << " at y " << row.y() << " partly in view";
                    }
                }
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                QRect last = list->visualItemRect(list->item(list->count() - 1));
                EXPECT_TRUE(inView(last)) << "scrolled to the end: last row at y " << last.y() << "-" << last.bottom()
                                          << " in a view of " << list->viewport()->height();
                list->verticalScrollBar()->setValue(0);
                list->setFocus();
                // The first key selects a row, the second goes to the end.
                QTest::keyClick(list, Qt::Key_End);
                QTest::keyClick(list, Qt::Key_End);
                EXPECT_EQ(list->ItemIndex(), list->count() - 1);
                last = list->visualItemRect(list->item(list->count() - 1));
                EXPECT_TRUE(inView(last)) << "after End: last row at y " << last.y() << "-" << last.bottom()
                                          << " in a view of " << list->viewport()->height();
                list->Items().Clear();
            }
        }
        form->hide();
    }
}

// Each format row can be read whole: the list scrolls sideways as far as its
// longest row reaches.
TEST(SelectDialogs, EveryFormatRowIsReadableWhole)
{
    ProgramWindows windows;
    RecordingSession& session = windows.main->Session();
    session.Reset();
    const struct {
        TSelectDeviceForm* form;
        TListBox* formats;
        int device;
        void (TF_Main::*list)(int, TStrings&);
    } cases[] = {
        {windows.video, windows.video->LB_VideoMediaType, VideoDeviceIndex(kTestCamera), &TF_Main::GetVideoMediaTypes},
        {windows.audio, windows.audio->LB_AudioMediaType, AudioDeviceIndex(kTestMicrophone), &TF_Main::GetAudioMediaTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form->objectName().toStdString());
        ASSERT_GE(c.device, 0);
        ((*windows.main).*c.list)(c.device, c.formats->Items());
        ASSERT_GT(c.formats->count(), 0);
        c.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.form));
        QScrollBar* sideways = c.formats->horizontalScrollBar();
        const QFontMetrics metrics(c.formats->font());
        int widest = 0;
        for (int i = 0; i < c.formats->count(); ++i) {
            const QString text = c.formats->item(i)->text();
            widest = std::max(widest, metrics.horizontalAdvance(text));
            // The row is as wide as its text, and as high as the list's rows.
            const QRect row = c.formats->visualItemRect(c.formats->item(i));
            EXPECT_GE(row.width(), metrics.horizontalAdvance(text)) << text.toStdString();
            EXPECT_EQ(row.height(), 13);
        }
        // The audio list's longest row is wider than the list ("…, 2 Channels").
        if (c.form == windows.audio) {
            EXPECT_GT(widest, c.formats->viewport()->width());
        }
        // Scrolled to its end, the list shows the longest row's end.
        EXPECT_GE(sideways->maximum() + c.formats->viewport()->width(), widest);
        c.form->hide();
    }
}

// Fixed dialogs: a close box only, and a window manager that minimises or
// maximises one anyway does not take it from the user.
TEST(SelectDialogs, AskForACloseBoxOnlyAndComeBackWhenMinimised)
{
    ProgramWindows windows;
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        TSelectDeviceForm* form = c.form(windows);
        const Qt::WindowFlags flags = form->windowFlags();
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        c.devices(windows)->OnClick = nullptr;
        struct Seen {
            bool back = false;
            QSize size;
        } seen[2];
        const Qt::WindowState takenAway[] = {Qt::WindowMinimized, Qt::WindowMaximized};
        ModalWatcher watcher;
        watcher.Then([&](QWidget*) {
            for (int i = 0; i < 2; ++i) {
                form->setWindowState(takenAway[i]);  // as the window manager's box does
                seen[i].back = QTest::qWaitFor([&] { return form->windowState() == Qt::WindowNoState && form->isVisible(); }, 5000);
                seen[i].size = form->size();
            }
            form->B_Cancel->click();
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        for (const Seen& s : seen) {
            EXPECT_TRUE(s.back) << "the dialog stayed minimised or maximised";
            EXPECT_EQ(s.size, c.client);
        }
    }
}
