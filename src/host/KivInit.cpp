/*
 * Resolves the software and configuration directories as absolute paths. A directory given to a
 * setter wins; otherwise each call works the default out anew from the application, environment or
 * home directory.
 */
#include "KivInit.h"

#include <QCoreApplication>
#include <QDir>

namespace Kiv {

namespace {
// A local static exists from its first use, and the returned reference lets the setter assign to
// it.
QString& softwareOverride()
{
    static QString directory;
    return directory;
}
QString& configOverride()
{
    static QString directory;
    return directory;
}

QString normalized(QString const& directory)
{
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    // The length test keeps the root "/" intact.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}
} // namespace

QString KivInit::getSoftwareDirectory(int)
{
    if (!softwareOverride().isEmpty())
        return softwareOverride();
    // applicationDirPath() needs an application object; before one exists, the working directory
    // serves instead.
    if (QCoreApplication::instance())
        return normalized(QCoreApplication::applicationDirPath());
    return normalized(QDir::currentPath());
}

QString KivInit::getConfigDirectory(int)
{
    if (!configOverride().isEmpty())
        return configOverride();
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return normalized(base + "/kiv");
}

void KivInit::setSoftwareDirectory(QString const& directory)
{
    // Empty clears the override. It must bypass normalized(), which would turn it into the working
    // directory.
    softwareOverride() = directory.isEmpty() ? QString() : normalized(directory);
}

void KivInit::setConfigDirectory(QString const& directory)
{
    configOverride() = directory.isEmpty() ? QString() : normalized(directory);
}

} // namespace Kiv
