#include "shell/LinkLanguage.h"

#include "shell/RosterWindow.h"

QString GetLinkLanguage() {
  RosterWindow* window = RosterWindow::GetInstance();
  return window ? window->GetSettings().language : QStringLiteral("en");
}
