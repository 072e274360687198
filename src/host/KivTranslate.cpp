/*
 * Keeps the installed Qt translators in one process-wide list. translate() asks them in order of
 * installation and the first non-empty answer wins; both installTranslator() overloads append to
 * that list.
 */
#include "KivTranslate.h"

#include "KivInit.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

namespace Kiv {

namespace {
std::vector<std::unique_ptr<QTranslator>>& translators()
{
    // Created on the first call, so static initialisers elsewhere may already install or
    // translate.
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}
} // namespace

QString translate(char const* context, char const* text, char const* comment)
{
    for (auto const& translator : translators()) {
        QString const translated = translator->translate(context, text, comment);
        if (!translated.isEmpty())
            return translated;
    }
    return QString::fromUtf8(text);
}

bool installTranslator(char const* name)
{
    auto translator = std::make_unique<QTranslator>();
    QString const directory = KivInit::getSoftwareDirectory(0) + "/translations";
    if (!translator->load(QLocale(), QString::fromUtf8(name), "_", directory)
        && !translator->load(QString::fromUtf8(name), directory))
        return false;
    // Reached only after a successful load, so a failed one leaves the list unchanged.
    translators().push_back(std::move(translator));
    return true;
}

void installTranslator(std::unique_ptr<QTranslator> translator)
{
    translators().push_back(std::move(translator));
}

} // namespace Kiv
