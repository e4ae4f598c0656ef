// Shows a URL line edit's text in red while it is not a valid URL. Typing is
// never blocked: an invalid URL is Intermediate, never Invalid.
#pragma once

#include <QPalette>
#include <QValidator>

namespace trovix {

class UrlValidator : public QValidator {
 public:
  // A line edit parent gets coloured; its palette is the normal one.
  explicit UrlValidator(QObject* parent = nullptr);

  State validate(QString& input, int& pos) const override;

 private:
  QPalette normalPalette_;
  QPalette invalidPalette_;
};

}  // namespace trovix
