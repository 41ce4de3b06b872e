// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/VlcProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

QString VlcProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("cvlc"));
}

// A folder that VLC can read whoever it runs as.
bool MakeReadable(const QString& path, bool folder)
{
    auto permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOwner;
    if (folder)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return QFile::setPermissions(path, permissions);
}

// Runs cvlc with `environment` (NAME=value) and `arguments`, the file put
// in `shared` (a folder of its own) first; as nobody when this is root.
QString RunVlc(const QTemporaryDir& shared, const QString& path, const QStringList& environment,
               const QStringList& arguments)
{
    if (!shared.isValid() || !MakeReadable(shared.path(), true))
        return QStringLiteral("no folder for VLC");
    const QString file = shared.filePath(QFileInfo(path).fileName());
    if (!QFile::copy(path, file) || !MakeReadable(file, false))
        return QStringLiteral("cannot copy %1 for VLC").arg(path);
    QStringList command = QStringList{QStringLiteral("env")} + environment + QStringList{VlcProgram()} + arguments +
                          QStringList{file};
    if (geteuid() == 0)
        command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                              QStringLiteral("--")} +
                  command;
    QProcess p;
    p.start(command.takeFirst(), command);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A Lua interface of VLC's: once the playing item has `streams` streams,
// prints each stream's info and the item's duration, one "kx" line each,
// and quits. Gives up after a minute.
const char* const kProbeScript = R"(
local wanted = %1
local deadline = vlc.misc.mdate() + 60000000
local function streams(info)
  local n = 0
  for category, _ in pairs(info) do
    if string.match(category, "^Stream ") then n = n + 1 end
  end
  return n
end
while vlc.misc.mdate() < deadline do
  local item = vlc.input.item()
  local info = item and item:info() or {}
  if streams(info) >= wanted then
    for category, fields in pairs(info) do
      for name, value in pairs(fields) do
        print("kx\tinfo\t" .. category .. "\t" .. name .. "\t" .. value)
      end
    end
    print("kx\tduration\t" .. tostring(item:duration()))
    break
  end
  vlc.misc.mwait(vlc.misc.mdate() + 20000)
end
vlc.misc.quit()
)";

}  // namespace

bool HaveVlc()
{
    return !VlcProgram().isEmpty();
}

QString PlayWithVlc(const QString& path, const QStringList& options)
{
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/kestrova-vlc-XXXXXX"));
    return RunVlc(shared, path, {}, options);
}

QString VlcReading::Field(const QString& type, const QString& name) const
{
    for (const auto& [category, fields] : streams) {
        const auto kind = fields.find(QStringLiteral("Type"));
        if (kind != fields.end() && kind->second == type) {
            const auto field = fields.find(name);
            return field == fields.end() ? QString() : field->second;
        }
    }
    return {};
}

VlcReading ReadWithVlc(const QString& path, int streams)
{
    VlcReading reading;
    // VLC looks for Lua interfaces in its user data folder.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/kestrova-vlc-XXXXXX"));
    const QString scripts = shared.filePath(QStringLiteral("vlc/lua/intf"));
    QFile script(scripts + QStringLiteral("/kxprobe.lua"));
    if (!QDir().mkpath(scripts) || !script.open(QIODevice::WriteOnly) ||
        script.write(QString::fromLatin1(kProbeScript).arg(streams).toUtf8()) < 0) {
        reading.said = QStringLiteral("cannot write the probe for VLC");
        return reading;
    }
    script.close();
    for (const QString& folder : {shared.filePath(QStringLiteral("vlc")), shared.filePath(QStringLiteral("vlc/lua")),
                                  scripts})
        MakeReadable(folder, true);
    MakeReadable(script.fileName(), false);
    // Untranslated names, and nothing kept of the session.
    reading.said = RunVlc(shared, path,
                          {QStringLiteral("XDG_DATA_HOME=") + shared.path(), QStringLiteral("LC_ALL=C"),
                           QStringLiteral("LANGUAGE=C")},
                          {QStringLiteral("-I"), QStringLiteral("luaintf"), QStringLiteral("--lua-intf"),
                           QStringLiteral("kxprobe"), QStringLiteral("--vout=dummy"), QStringLiteral("--aout=dummy"),
                           QStringLiteral("--no-media-library")});
    for (const QString& line : reading.said.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5 && fields[0] == QLatin1String("kx") && fields[1] == QLatin1String("info")) {
            reading.streams[fields[2]][fields[3]] = fields[4];
        } else if (fields.size() == 3 && fields[0] == QLatin1String("kx") && fields[1] == QLatin1String("duration")) {
            bool ok = false;
            const double seconds = fields[2].toDouble(&ok);
            if (ok && seconds > 0)
                reading.duration = seconds;
        }
    }
    return reading;
}
