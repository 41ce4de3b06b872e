// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/StyleManager.h"
#include "forms/Application.h"
#include "forms/MessageBoxes.h"
#include <QFile>

// The style sheets live in this static library's resources.
static void InitStyleResources()
{
    Q_INIT_RESOURCE(styles);
}

namespace {
struct StyleResource {
    const char* name;
    const char* resource;
};

// The built-in styles.
constexpr StyleResource kStyles[] = {
    {"Metropolis UI Blue", ":/styles/metropolis-ui-blue.qss"},
};

QString& ActiveName()
{
    static QString name;
    return name;
}
}  // namespace

bool TStyleManager::TrySetStyle(const QString& name, bool showErrorDialog)
{
    InitStyleResources();
    for (const auto& style : kStyles) {
        if (QString::compare(name, QLatin1String(style.name), Qt::CaseInsensitive) != 0)
            continue;
        QFile file(QLatin1String(style.resource));
        if (!file.open(QIODevice::ReadOnly))
            break;
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
        ActiveName() = QLatin1String(style.name);
        return true;
    }
    if (showErrorDialog)
        ErrorBox(Application ? Application->Title() : QString(),
                 QStringLiteral("スタイル '%1' が見つかりません").arg(name));
    return false;
}

QStringList TStyleManager::StyleNames()
{
    QStringList names;
    for (const auto& style : kStyles)
        names << QLatin1String(style.name);
    return names;
}

QString TStyleManager::ActiveStyleName()
{
    return ActiveName();
}
