// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/SessionProbe.h"
#include "capture/StatusText.h"
#include "media/graph/FilterGraph.h"
#include "media/render/VideoWindow.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TabOrder.h"
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

// Exercises the main window through its public widgets and the recording session it owns. Tests
// build their own ProgramWindows and take the window from it, so each begins with a window no
// start has touched. SessionProbe looks at what the session holds, while ModalWatcher records and
// closes boxes that would otherwise block a test. Checks that depend on layout, focus or
// visibility show the window first.
TEST(MainWindow, StartsIdleWithItsTextsAndLayout)
{
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrova"));
    EXPECT_EQ(w.size(), QSize(640, 480));
    EXPECT_TRUE(w.B_Start->isEnabled());
    EXPECT_FALSE(w.B_Stop->isEnabled());
    EXPECT_TRUE(w.TB_Comp->isEnabled());
    EXPECT_EQ(w.TB_Comp->minimum(), 1);
    EXPECT_EQ(w.TB_Comp->maximum(), 20);
    EXPECT_EQ(w.TB_Comp->value(), 6);
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(w.Memo1->isReadOnly());
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(w.Session().Preview()->CurrentFrame().isNull());  // black until a recording starts
    // Both button captions use S as their mnemonic, so Alt+S is unambiguous only while one of the
    // two is disabled.
    EXPECT_EQ(w.B_Start->text(), QStringLiteral("録画開始(&S)"));
    EXPECT_EQ(w.B_Stop->text(), QStringLiteral("停止(&S)"));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Status:"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("画質低"));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("画質高"));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("ビットマップ取り出し"));

    // Positions are relative to each widget's parent. The two panels stack to the full window
    // height, 308 + 172 = 480, and the memo ends at 78 + 93 = 171, one pixel above the bottom of
    // Panel2.
    const struct {
        QWidget* widget;
        QRect geometry;
    } places[] = {
        {w.Panel1, QRect(0, 0, 640, 308)},      {w.Session().Preview(), QRect(1, 1, 638, 306)},
        {w.Panel2, QRect(0, 308, 640, 172)},    {w.B_Start, QRect(8, 6, 75, 51)},
        {w.B_Stop, QRect(89, 6, 75, 51)},       {w.TB_Comp, QRect(170, 32, 302, 33)},
        {w.Memo1, QRect(1, 78, 638, 93)},       {w.Image1, QRect(582, 34, 49, 38)},
        {w.Button1, QRect(478, 34, 106, 38)},
    };
    for (const auto& p : places)
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->objectName().toStdString();
    EXPECT_EQ(w.Label2->pos(), QPoint(178, 13));
    EXPECT_EQ(w.Label3->pos(), QPoint(404, 13));
    EXPECT_EQ(w.Label1->pos(), QPoint(8, 63));

    // A child of a hidden window reports itself as not visible, so without this call the next two
    // checks would pass whatever the widgets' own state.
    w.show();
    EXPECT_FALSE(w.Image1->isVisible());
    EXPECT_FALSE(w.Button1->isVisible());
    w.B_Stop->setEnabled(true);  // disabled controls are skipped by Tab
    EXPECT_EQ(TabStops(w.B_Start, 4), (std::vector<QWidget*>{w.B_Start, w.B_Stop, w.TB_Comp, w.Memo1}));
}

// Extra height goes to the upper panel and its preview; the lower panel and the log only grow in
// width.
TEST(MainWindow, TheControlPanelKeepsItsHeightWhenResized)
{
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    w.show();
    w.resize(900, 700);
    // Runs the event loop briefly so that pending resize and layout events are handled before the
    // geometry is read.
    QTest::qWait(10);
    // 700 - 172 = 528, which is both the top of this panel and the height of the one above it.
    EXPECT_EQ(w.Panel2->geometry(), QRect(0, 528, 900, 172));
    EXPECT_EQ(w.Panel1->geometry(), QRect(0, 0, 900, 528));
    EXPECT_EQ(w.Session().Preview()->geometry(), QRect(1, 1, 898, 526));
    EXPECT_EQ(w.Memo1->geometry(), QRect(1, 78, 898, 93));
}

TEST(MainWindow, AltSPressesTheEnabledButton)
{
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    // Shortcuts are matched against the active window, so the key press must wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ModalWatcher watcher;  // the start opens a box or a dialog; the watcher closes it
    // Through the window system, as a real key press arrives (shortcuts included).
    QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::AltModifier);
    // The key animates a click, which lands a moment later.
    for (int i = 0; i < 300 && watcher.Seen().isEmpty(); ++i)
        QTest::qWait(10);
    // The loop gives up after 300 waits of 10 ms, about three seconds. Any box or dialog counts,
    // so the outcome does not depend on which devices are present.
    ASSERT_FALSE(watcher.Seen().isEmpty()) << "Alt+S did not press the start button";
}

TEST(MainWindow, ClosingBeforeAnyStartLeavesNothingBehind)
{
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    EXPECT_TRUE(SessionProbe(w.Session()).CameraFormats());
    EXPECT_TRUE(SessionProbe(w.Session()).MicrophoneFormats());
    EXPECT_FALSE(SessionProbe(w.Session()).Cameras());
    EXPECT_FALSE(SessionProbe(w.Session()).Microphones());
    ModalWatcher watcher;
    // Called directly rather than by closing the window, so the session can still be probed
    // afterwards.
    w.FormDestroy(&w);
    EXPECT_FALSE(SessionProbe(w.Session()).CameraFormats());
    EXPECT_FALSE(SessionProbe(w.Session()).MicrophoneFormats());
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

TEST(MainWindow, TheStatusLogWrapsLongLinesAndShowsEveryLineFromItsStart)
{
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A repair of a file deep in the user's folders, a device error with a
    // long device name, then a short line.
    const QString repaired = RepairedText(
        QStringLiteral("/home/someone/Videos/recordings_2024/another_long_folder_name_for_the_lessons/lesson-0001.wmv"), 12.3);
    const QString error = FailureText(MediaFailure{HR_READ_FAULT, QStringLiteral("VideoFilter"), QStringLiteral("デバイスが見つかりません")},
                                      FailingPart::Camera,
                                      QStringLiteral("HD Pro Webcam C920 (usb-0000:00:14.0-1, a rather long name from its driver)"));
    // Emitting the signal by hand fills the log without a recording or a device.
    for (const QString& line : {repaired, error, QStringLiteral("録画開始")})
        emit w.Session().Said(line);
    EXPECT_EQ(w.StatusLines(), (QStringList{repaired, error, QStringLiteral("録画開始")}));
    QPlainTextEdit* memo = w.Memo1;
    EXPECT_TRUE(repaired.endsWith(QStringLiteral(" 秒)"))) << repaired.toStdString();

    // No sideways scrolling: no bar, nothing to scroll.
    EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
    EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
    // A hidden bar can still have a range, so a maximum of zero is what rules out sideways
    // movement.
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    // Each line starts at the left edge and wraps within the view.
    const int viewWidth = memo->viewport()->width();
    int block = 0;
    // One text block per message: 0 is the repair, 1 the error and 2 the short line. A wrapped
    // message stays one block with several layout lines.
    for (QTextBlock b = memo->document()->firstBlock(); b.isValid(); b = b.next(), ++block) {
        SCOPED_TRACE(block);
        const QTextLayout* layout = b.layout();
        ASSERT_TRUE(layout);
        for (int i = 0; i < layout->lineCount(); ++i)
            EXPECT_LE(layout->lineAt(i).naturalTextWidth(), viewWidth);
        // The rectangle is in viewport coordinates, so a negative left would mean the line's start
        // is scrolled out. The quarter-width limit leaves room for the margin: in a view 600 wide,
        // the start must lie below 150.
        const QRect start = memo->cursorRect(QTextCursor(b));
        EXPECT_GE(start.left(), 0);
        EXPECT_LT(start.left(), viewWidth / 4);
        // Only the two long messages have to wrap; the short one may fit on a single line.
        if (block < 2) {
            EXPECT_GT(layout->lineCount(), 1) << "a line longer than the log did not wrap";
        }
    }
}
