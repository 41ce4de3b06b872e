// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a recording goes when its file loses its name while it records
// (deleted, its folder removed): somewhere the user finds it. In order: the
// same name again, where its folder still is; a fresh name in that folder
// ("take (2).wmv", ...); the same name, then a fresh one, in the user's
// Videos folder (xdg-user-dir VIDEOS, made if it is missing; the home folder
// when there is none). The writer takes the first place it can make a new
// file at and that has room.

#include <QString>
#include <QStringList>

QStringList PlacesForLostFile(const QString& lost);
