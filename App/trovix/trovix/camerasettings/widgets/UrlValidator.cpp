/*
 * Judges a text by whether QUrl can parse it and, when the parent is a line edit, switches that
 * edit between two palettes prepared in the constructor.
 */
#include "camerasettings/widgets/UrlValidator.h"

#include <QLineEdit>
#include <QUrl>

namespace trovix {

UrlValidator::UrlValidator(QObject* parent) : QValidator(parent) {
  if (auto* edit = qobject_cast<QLineEdit*>(parent)) {
    // Copied before any colouring, so validate can later put the edit's own colours back.
    normalPalette_ = edit->palette();
  } else {
    normalPalette_ = QLineEdit().palette();
  }
  invalidPalette_ = normalPalette_;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    invalidPalette_.setBrush(group, QPalette::Text, QBrush(Qt::red, Qt::SolidPattern));
  }
}

QValidator::State UrlValidator::validate(QString& input, int& pos) const {
  (void)pos;
  if (input.isEmpty()) return Intermediate;
  // Tolerant mode lets QUrl repair small encoding mistakes, such as a stray space, instead of
  // rejecting them.
  const bool valid = QUrl::fromEncoded(input.toUtf8(), QUrl::TolerantMode).isValid();
  if (auto* edit = qobject_cast<QLineEdit*>(parent())) edit->setPalette(valid ? normalPalette_ : invalidPalette_);
  return valid ? Acceptable : Intermediate;
}

}  // namespace trovix
