#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What must hold of the repair and the ASF parsers on any file, checked on
// one file at a time: by the libFuzzer target (RepairFuzzer.cpp, built with
// -DKESTROVA_FUZZ=ON) and by the tests over the seed corpus.
//
// - A refused file keeps every byte; so does a file said to be whole.
// - A repaired file grows by no more than an index can take
//   (IndexBudget entries for its packets, in at most 127 objects), and the
//   next repair finds it whole.
// - The parsers of the writer's own path (header declaration, packet edit)
//   read nothing outside the bytes they are given.

#include <QByteArray>
#include <QString>

namespace repaircheck {

// Repairs the file at `path` (a small one: it is read whole before and
// after) and checks it as above. Empty when all held, else what did not.
QString CheckRepair(const QString& path);

// Runs the header, packet and header-declaration parsers over `bytes`.
void RunParsers(const QByteArray& bytes);

}  // namespace repaircheck
