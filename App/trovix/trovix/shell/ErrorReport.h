// The main window's failure reports: rich text with a headline and, when
// known, the likely reasons as a list. Texts are translated in the context
// "RosterWindow"; the product name in them is not.
#pragma once

#include <QString>
#include <QStringList>

namespace trovix {

// The report's HTML: the headline, then "Most likely reason:" (one) or "Most
// likely reasons:" (more) over the reasons as list items. Headline and
// reasons are rich text already: names in them must be escaped by the caller.
QString BuildErrorReport(const QString& headline, const QStringList& reasons);

// Headlines and reasons of a failed start or stop with the result code of the
// server control (-1: no privileges; below -2 a named cause, given alone).
QString StartFailureHeadline();
QStringList StartFailureReasons(int errorCode, bool archiveInUse, bool localViewOn);
QString StopFailureHeadline();
QStringList StopFailureReasons(int errorCode);
// A configuration file that could not be written.
QString SaveFailureHeadline();
QStringList SaveFailureReasons(const QString& configPath);

}  // namespace trovix
