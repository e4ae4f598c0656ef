// The General page's working state, shared by the files that make up the
// page: GeneralPage.cpp (the form, the load and the save),
// GeneralPageCatalogue.cpp (the catalogue combos and what the updaters of
// their choice describe) and GeneralPageDevice.cpp (asking the device itself). What the
// page edits of the record is in its GeneralPageModel.
#pragma once

#include <QAction>
#include <QString>

#include <memory>
#include <string>

#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/DeviceIdentification.h"
#include "camerasettings/GeneralPageModel.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "introspection/updater.h"

namespace trovix {

inline std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
inline QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

class GeneralPage::Private {
 public:
  explicit Private(ApplicationSettings* appSettings);

  ApplicationSettings* appSettings_;
  // The working copy of the loaded record's groups.
  GeneralPageModel model_;
  QAction* previewAction_ = nullptr;
  QAction* editUrlAction_ = nullptr;
  QAction* copyUrlAction_ = nullptr;
  QAction* openInBrowserAction_ = nullptr;
  bool advancedAllowed_ = true;
  // The combos' list and the updaters their choice gives.
  CatalogueSelection catalogue_;
  // Cleared just before a manufacturer change that must keep the URLs.
  bool manufacturerInitialised_ = true;
  // The URLs the camera had under "<Other manufacturer>" when the user chose a
  // catalogue entry: going back there gives them back.
  Settings::StreamUrls ownUrls_;
  bool hasOwnUrls_ = false;
  // A record is being loaded: the catalogue changes are not the user's and
  // keep the loaded channel records.
  bool loading_ = false;
  // The identification of a found device that runs without the waiting
  // dialog; its late outcome goes with the page.
  DeviceIdentification* identification_ = nullptr;
  // "Update configuration" identifies the device behind the waiting dialog.
  bool identifyingHere_ = false;
};

}  // namespace trovix
