// SPDX-License-Identifier: GPL-3.0-or-later
// The package depends on what the program uses, and on nothing else. The
// package is built (cpack); the program records through its main window
// twice, as its own process, logging every element it creates: on X11 from a
// PipeWire camera and a PulseAudio microphone in a private PipeWire session,
// and on Wayland (weston) from the test devices in a JPEG format. Then:
// - every file the program had mapped (libraries, GStreamer and Qt plugins,
//   fonts, translations) comes from a package that Depends or Recommends
//   brings, directly or through their own Depends, or from an essential one;
// - every package named in packaging/runtime-dependencies provides a file
//   the program loaded, and is in the package's Depends or Recommends as the
//   list says;
// - every element the program created comes from the package the list names
//   for it, and every element, provider, plugin and file of the list was
//   created or loaded.
// What only the test's own harness brings (its child program, the test
// devices' plugin and the libraries they link that the program does not) is
// left out.
#include "media/gst/GstPtr.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TestDisplays.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <iostream>

namespace {

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun RunTool(const QString& program, const QStringList& arguments, int boundMs = 120000)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(boundMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// One row of packaging/runtime-dependencies.
struct Row {
    QString name;
    QString kind;   // element, provider, qt-plugin, file
    QString field;  // Depends, Recommends, linked
    QString package;
};

std::vector<Row> ListedDependencies()
{
    std::vector<Row> rows;
    QFile file(QStringLiteral(KX_SOURCE_DIR "/packaging/runtime-dependencies"));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 5)
            rows.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return rows;
}

// The names in a relation field ("a (>= 1), b | c"), every alternative.
QStringList RelationNames(const QString& field)
{
    QStringList names;
    for (const QString& relation : field.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts)) {
        QString name = relation.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// The installed packages: what each depends on, what provides each virtual
// package, and the essential ones, which every Debian system has.
struct Installed {
    QMap<QString, QStringList> depends;
    QMap<QString, QStringList> providers;
    QStringList essential;
};

Installed InstalledPackages()
{
    Installed installed;
    const ToolRun query = RunTool(QStringLiteral("dpkg-query"),
                                  {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Abbrev}\\t${Package}\\t"
                                                                        "${Provides}\\t${Depends}, ${Pre-Depends}\\t"
                                                                        "${Essential}\\n")});
    for (const QString& line : query.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 5 || !fields[0].startsWith(QLatin1String("ii")))
            continue;
        installed.depends[fields[1]] += RelationNames(fields[3]);
        if (fields[4] == QLatin1String("yes"))
            installed.essential << fields[1];
        for (const QString& provided : RelationNames(fields[2]))
            installed.providers[provided] << fields[1];
    }
    return installed;
}

// The installed packages that `roots` bring, through their Depends.
QSet<QString> Closure(const QStringList& roots, const Installed& installed)
{
    QSet<QString> brought;
    QStringList pending = roots;
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        QStringList candidates = installed.providers.value(name);
        if (installed.depends.contains(name))
            candidates << name;
        for (const QString& package : candidates)
            if (!brought.contains(package)) {
                brought.insert(package);
                pending += installed.depends.value(package);
            }
    }
    return brought;
}

// The package that owns each file; files of no package are left out. On a
// merged /usr, dpkg may know a file under /lib rather than /usr/lib.
QMap<QString, QString> Owners(const QStringList& files)
{
    QMap<QString, QString> owners;
    QStringList asked = files;
    for (int pass = 0; pass < 2 && !asked.isEmpty(); ++pass) {
        const ToolRun search = RunTool(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + asked);
        for (const QString& line : search.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const int colon = line.indexOf(QLatin1String(": /"));
            if (colon < 0)
                continue;
            QString path = line.mid(colon + 2);
            if (pass == 1)
                path.prepend(QLatin1String("/usr"));
            owners[path] = line.left(colon).section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
        }
        QStringList again;
        for (const QString& file : asked)
            if (pass == 0 && !owners.contains(file) && file.startsWith(QLatin1String("/usr/")))
                again << file.mid(4);
        asked = again;
    }
    return owners;
}

// The libraries an ELF file needs, as ldd finds them.
QStringList Needed(const QString& file)
{
    QStringList libraries;
    static const QRegularExpression arrow(QStringLiteral("=> (/\\S+)"));
    for (const QString& line : RunTool(QStringLiteral("ldd"), {file}).out.split(QLatin1Char('\n'))) {
        const auto match = arrow.match(line);
        if (match.hasMatch())
            libraries << QFileInfo(match.captured(1)).canonicalFilePath();
    }
    return libraries;
}

// The package's fields, as dpkg-deb reads them.
QString Field(const QString& deb, const char* name)
{
    return RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QString::fromLatin1(name)}).out.trimmed();
}

// What one recording made the program load and create.
struct Loaded {
    QStringList files;
    QSet<QString> elements;
};

// Records through the main window as its own process, on `display`, with
// GStreamer logging each element it creates.
Loaded Record(const TestDisplay& display, const QStringList& options)
{
    Loaded loaded;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("gstreamer.log"));
    QProcessEnvironment environment = display.ClientEnvironment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("GST_ELEMENT_FACTORY:4"));
    environment.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
    ProgramProcess program(QStringLiteral(KX_RECORDING_CHILD), dir.filePath(QStringLiteral("loaded.wmv")), environment,
                           QStringList{QStringLiteral("--steps")} + options, log);
    const QStringList said = program.AnswerSteps();
    EXPECT_EQ(said.value(said.size() - 1), QStringLiteral("recording")) << said.join(QLatin1Char('|')).toStdString();
    if (said.value(said.size() - 1) != QLatin1String("recording"))
        return loaded;
    EXPECT_TRUE(program.Stop());
    loaded.files = program.MappedFiles();
    program.Send("close");
    EXPECT_EQ(program.WaitForExit(), 0);
    QFile file(log);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    static const QRegularExpression creating(QStringLiteral("creating element \"([^\"]+)\""));
    for (auto match = creating.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();)
        loaded.elements.insert(match.next().captured(1));
    return loaded;
}

// The file of the plugin that holds a GStreamer feature; empty for the
// program's own elements and those built into GStreamer's core.
QString PluginFile(const QString& feature)
{
    gst::Object<GstPluginFeature> found(gst_registry_lookup_feature(gst_registry_get(), feature.toUtf8().constData()),
                                        gst::Adopt);
    if (!found)
        return {};
    gst::Object<GstPlugin> plugin(gst_plugin_feature_get_plugin(found.get()), gst::Adopt);
    const gchar* file = plugin ? gst_plugin_get_filename(plugin.get()) : nullptr;
    return file ? QFileInfo(QString::fromUtf8(file)).canonicalFilePath() : QString();
}

}  // namespace

TEST(Depends, NamesWhatTheProgramLoadsAndNothingElse)
{
    // The package, as scripts/package.sh makes it.
    QTemporaryDir out;
    const ToolRun cpack = RunTool(QStringLiteral(KX_CPACK),
                                  {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                   QStringLiteral(KX_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
                                  600000);
    ASSERT_EQ(cpack.code, 0) << cpack.out.toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("kestrova_*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs[0]);
    const QStringList depends = RelationNames(Field(deb, "Depends"));
    const QStringList recommends = RelationNames(Field(deb, "Recommends"));
    std::cout << "Depends: " << depends.join(QStringLiteral(", ")).toStdString() << "\nRecommends: "
              << recommends.join(QStringLiteral(", ")).toStdString() << "\n";

    // Two recordings: X11 with the desktop's device stack, Wayland with a JPEG camera.
    Loaded x11, wayland;
    {
        PipeWireSession session;
        ASSERT_TRUE(session.Started()) << session.Error().toStdString();
        ASSERT_TRUE(session.AddCamera(QStringLiteral("Integrated Camera"))) << session.Error().toStdString();
        ASSERT_TRUE(session.AddMicrophone(QStringLiteral("Built-in Microphone"))) << session.Error().toStdString();
        XvfbDisplay display;
        ASSERT_TRUE(display.Started()) << display.Error().toStdString();
        x11 = Record(display, {QStringLiteral("--camera"), QStringLiteral("Integrated Camera"),
                               QStringLiteral("--microphone"), QStringLiteral("Built-in Microphone")});
    }
    {
        WestonDisplay display;
        ASSERT_TRUE(display.Started()) << display.Error().toStdString();
        wayland = Record(display, {QStringLiteral("--video-format"), QStringLiteral("MJPG 640X480,")});
    }
    ASSERT_FALSE(x11.files.isEmpty());
    ASSERT_FALSE(wayland.files.isEmpty());
    // The device stack's sources were the ones recorded from.
    EXPECT_TRUE(x11.elements.contains(QStringLiteral("pipewiresrc")));
    EXPECT_TRUE(x11.elements.contains(QStringLiteral("pulsesrc")));

    QStringList files = x11.files + wayland.files;
    files.removeDuplicates();
    const QSet<QString> elements = x11.elements + wayland.elements;
    const QMap<QString, QString> owners = Owners(files);

    // The harness: files of no package that are programs or libraries, and
    // what they link beyond what the program links.
    QSet<QString> programLibraries;
    for (const QString& library : Needed(QStringLiteral(KX_PROGRAM)))
        programLibraries.insert(owners.value(library, library));
    QSet<QString> harness;
    for (const QString& file : files)
        if (!owners.contains(file) && (file.contains(QLatin1String(".so")) || file == QLatin1String(KX_RECORDING_CHILD)))
            for (const QString& library : Needed(file))
                if (owners.contains(library) && !programLibraries.contains(owners[library]))
                    harness.insert(owners[library]);
    std::cout << "left out, the harness's: " << QStringList(harness.values()).join(QStringLiteral(", ")).toStdString()
              << "\n";

    // Every file loaded comes from a package that Depends or Recommends
    // brings, or from an essential one.
    const Installed installed = InstalledPackages();
    const QSet<QString> brought = Closure(depends + recommends + installed.essential, installed);
    QSet<QString> used;
    for (const QString& file : files) {
        if (!owners.contains(file) || harness.contains(owners[file]))
            continue;
        used.insert(owners[file]);
        EXPECT_TRUE(brought.contains(owners[file])) << file.toStdString() << " of " << owners[file].toStdString()
                                                    << ": nothing in Depends or Recommends brings it";
    }

    // Every package of the list is used, and is in the field it names.
    const std::vector<Row> rows = ListedDependencies();
    ASSERT_FALSE(rows.empty());
    QSet<QString> fileNames;
    for (const QString& file : files)
        fileNames.insert(QFileInfo(file).fileName());
    QSet<QString> listedElements;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_TRUE(used.contains(row.package)) << row.package.toStdString() << ": the program loaded nothing of it";
        const QStringList& field = row.field == QLatin1String("Recommends") ? recommends : depends;
        EXPECT_TRUE(field.contains(row.package)) << row.package.toStdString() << " is not in " << row.field.toStdString();
        if (row.kind == QLatin1String("element") || row.kind == QLatin1String("provider")) {
            listedElements.insert(row.name);
            // The feature comes from the package the list names, and its
            // plugin was loaded (a camera's source comes with its provider).
            const QString plugin = PluginFile(row.name);
            ASSERT_FALSE(plugin.isEmpty()) << "not installed";
            EXPECT_EQ(Owners({plugin}).value(plugin), row.package) << plugin.toStdString();
            EXPECT_TRUE(files.contains(plugin)) << plugin.toStdString() << " was not loaded";
        } else {
            // A Qt plugin or a file: one of that name, of that package, was loaded.
            bool loaded = false;
            for (const QString& file : files)
                loaded = loaded || (QFileInfo(file).fileName() == row.name && owners.value(file) == row.package);
            EXPECT_TRUE(loaded) << "no " << row.name.toStdString() << " of " << row.package.toStdString() << " was loaded";
        }
    }

    // Every element the program created from an installed plugin is listed.
    for (const QString& element : elements) {
        const QString plugin = PluginFile(element);
        if (plugin.isEmpty() || !owners.contains(plugin) || harness.contains(owners[plugin]))
            continue;  // the program's own, GStreamer's core's, or the test devices'
        EXPECT_TRUE(listedElements.contains(element))
            << element.toStdString() << " (" << owners[plugin].toStdString() << ") is not in runtime-dependencies";
    }
}
