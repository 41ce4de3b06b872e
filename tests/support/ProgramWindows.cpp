#include "tests/support/ProgramWindows.h"
#include <QPushButton>
#include <QTest>
#include <QSlider>

bool Idle(const TF_Main& w)
{
    return w.B_Start->isEnabled() && !w.B_Stop->isEnabled() && w.TB_Comp->isEnabled();
}

bool ClickStopAndWait(TF_Main& w)
{
    w.B_Stop->click();
    return QTest::qWaitFor(
        [&w] { return Idle(w) && !w.StatusLines().isEmpty() && w.StatusLines().constLast() == QStringLiteral("録画停止"); },
        30000);
}
