#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a file with VLC (cvlc) and reads back what VLC says of it: its log,
// or what its own interface shows of the streams (the "Stream N" info that
// the player's codec information lists) and the duration.
//
// VLC refuses to run as root: as root it runs as nobody, on a copy of the
// file in a folder that nobody can read.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

// Whether cvlc is installed.
bool HaveVlc();

// Plays `path` with `options` added (e.g. "--play-and-exit", "-vv") and
// returns what VLC printed, standard output and error together.
QString PlayWithVlc(const QString& path, const QStringList& options);

struct VlcReading {
    // Each stream's info by its category ("Stream 0", ...): "Type" ("Video",
    // "Audio"), "Video resolution", "Frame rate", "Bits per sample", ...
    std::map<QString, std::map<QString, QString>> streams;
    std::optional<double> duration;  // seconds; none when VLC gives none
    QString said;                    // VLC's own output, for a failure message

    // The first stream of `type`'s field `name`; empty when there is none.
    QString Field(const QString& type, const QString& name) const;
};

// Opens `path` in VLC until it has `streams` streams and reads them back;
// none of the streams when VLC did not get there within a minute.
VlcReading ReadWithVlc(const QString& path, int streams);
