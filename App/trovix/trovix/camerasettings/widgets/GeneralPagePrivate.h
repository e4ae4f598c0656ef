// What the General page's files share: the page's state and the helpers
// its parts use. Private to GeneralPage*.cpp.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QString>

#include <string>

#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/DeviceInquiry.h"
#include "camerasettings/GeneralPageModel.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "config/Settings.h"

namespace trovix {
namespace general_page {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

inline std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace general_page

class GeneralPage::Private {
 public:
  Private(ApplicationSettings& appSettings, ProbeRunners runners)
      : inquiry_(appSettings, model_, catalogue_, std::move(runners)) {}

  // The working copy of the loaded record's groups.
  GeneralPageModel model_;
  // The combos' list and the updaters their choice gives.
  CatalogueSelection catalogue_;
  DeviceInquiry inquiry_;
  QAction* previewAction_ = nullptr;
  QAction* editUrlAction_ = nullptr;
  QAction* copyUrlAction_ = nullptr;
  QAction* openInBrowserAction_ = nullptr;
  bool advancedAllowed_ = true;
  // Cleared just before a manufacturer change that must keep the URLs.
  bool manufacturerInitialised_ = true;
  // The URLs the camera had under "<Other manufacturer>" when the user chose a
  // catalogue entry: going back there gives them back.
  Settings::StreamUrls ownUrls_;
  bool hasOwnUrls_ = false;
  // A record is being loaded: the catalogue changes are not the user's and
  // keep the loaded channel records.
  bool loading_ = false;
};

}  // namespace trovix
