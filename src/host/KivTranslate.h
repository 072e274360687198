// Translation of user-visible texts.
//
// translate() looks the text up in the translators installed with installTranslator()
// (Qt's QTranslator, keyed by context, source text and comment) and gives the English
// text back unchanged when no translation exists; "%1" markers survive for QString::arg.
// installTranslator(name) loads "<name>_<locale>.qm" (or "<name>.qm") from the
// translations directory below the software directory, when such a file exists.
// Host decision: a translator object may also be installed directly (the host takes
// ownership); it is asked after those installed before it. Tests install one that
// marks every text with its context and id.
#pragma once

#include <QString>
#include <memory>

class QTranslator;

namespace Kiv {

QString translate(char const* context, char const* text, char const* comment);
bool installTranslator(char const* name);
void installTranslator(std::unique_ptr<QTranslator> translator);

} // namespace Kiv
