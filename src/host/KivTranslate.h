// Translation of user-visible texts.
//
// translate() looks the text up in the translators installed with installTranslator()
// (Qt's QTranslator, keyed by context, source text and comment) and gives the English
// text back unchanged when no translation exists; "%1" markers survive for QString::arg.
// installTranslator(name) loads "<name>_<locale>.qm" (or "<name>.qm") from the
// translations directory below the software directory, when such a file exists.
#pragma once

#include <QString>

namespace Kiv {

QString translate(char const* context, char const* text, char const* comment);
bool installTranslator(char const* name);

} // namespace Kiv
