// The program's translations: its own texts and Qt's, both from the
// resources directory.
#pragma once

#include <QString>

class QTranslator;

namespace trovix {

// (Re)installs "trovix_<ll>" and "qtbase_<ll>" from the resources directory,
// <ll> being the language's first two letters (the default locale's when
// empty); a translator that does not load stays empty. Creates missing
// translators, without parent.
void InstallTranslators(QTranslator*& applicationTranslator, QTranslator*& qtTranslator, QString language);

}  // namespace trovix
