// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen cursor: the hourglass while the program works, the default again after.

enum TCursor { crDefault, crHourGlass };

class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

private:
    TCursor cursor_ = crDefault;
};

extern TScreen* Screen;
