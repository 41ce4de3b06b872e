// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What became of a recording's file while it was written: a value the file
// writer hands to whoever tells the user. Any thread.

#include <QString>

struct FileNews {
    enum class Kind {
        None,
        Moved,     // renamed or moved: it is at `path` now (it was at `from`); the take goes on in it
        Lost,      // it lost its name (deleted, its folder removed): the take, from its start, goes into `path`
        Saved,     // all the take had reached `from` is in `path` now, and the rest follows there
        NotSaved,  // no new file could take it: `path` is the last place tried, `error` why (errno)
    };
    Kind kind = Kind::None;
    QString from;
    QString path;
    int error = 0;
    bool folderGone = false;  // Lost: the file's folder is gone too
};
