/*
 * Switches the program's language by taking the caller's two translators out, reloading them and
 * installing them again, so both must outlive their use by the application.
 */
#include "shell/Translators.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "common/AppPaths.h"

namespace trovix {

void InstallTranslators(QTranslator*& applicationTranslator, QTranslator*& qtTranslator, QString language) {
  for (QTranslator** translator : {&applicationTranslator, &qtTranslator}) {
    if (*translator) {
      QCoreApplication::removeTranslator(*translator);
    } else {
      *translator = new QTranslator;
    }
  }
  if (language.isEmpty()) language = QLocale().name();
  // A locale name such as "de_AT" becomes "de", the ending of both file names.
  language.truncate(2);
  const QString resources = trovix::GetResourcesDir();
  applicationTranslator->load(QStringLiteral("%1/trovix_%2").arg(resources, language));
  qtTranslator->load(QStringLiteral("%1/qtbase_%2").arg(resources, language));
  // Qt searches the translator installed last first.
  QCoreApplication::installTranslator(applicationTranslator);
  QCoreApplication::installTranslator(qtTranslator);
}

}  // namespace trovix
