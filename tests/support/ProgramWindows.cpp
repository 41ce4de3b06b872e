#include "tests/support/ProgramWindows.h"
#include <QPushButton>
#include <QSlider>

bool Idle(const TF_Main& w)
{
    return w.B_Start->isEnabled() && !w.B_Stop->isEnabled() && w.TB_Comp->isEnabled();
}
