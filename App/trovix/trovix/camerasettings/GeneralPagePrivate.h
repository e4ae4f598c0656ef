// The general page's working state, shared by the page's source files.
#pragma once

#include <QAction>

#include <memory>
#include <string>

#include "camerasettings/GeneralPage.h"
#include "introspection/factory.h"

namespace trovix {

class GeneralPage::Private {
 public:
  Private(ApplicationSettings* appSettings, GeneralPage* q, Ui::GeneralPage* ui);

  ApplicationSettings* appSettings_;
  GeneralPage* q_;
  Ui::GeneralPage* ui_;
  // Working copies of the loaded record.
  Settings::Common common_;
  Settings::StreamUrls urls_;
  Settings::Audio audio_;
  Settings::Connection connection_;
  QString externalArchiveUrl_;
  int firstChannel_ = 0;
  ChannelTable channelsSettings_;
  ChannelTable disabledChannels_;
  // The channels as loaded: their count, the records, the highest id.
  std::size_t enabledChannelCount_ = 0;
  ChannelTable mergedChannels_;
  utils::EntityId maxLoadedChannelId_;
  std::string mdType_;
  std::string ptzUrl_;
  QAction* previewAction_ = nullptr;
  QAction* editUrlAction_ = nullptr;
  QAction* copyUrlAction_ = nullptr;
  QAction* openInBrowserAction_ = nullptr;
  bool advancedAllowed_ = true;
  // The combos list DVRs: a DVR, or a DVR's channel camera.
  bool useDvrCatalogue_ = false;
  bool isDvrChannel_ = false;
  introspection::Factory factory_;
  std::shared_ptr<introspection::CameraUpdater> cameraUpdater_;
  std::shared_ptr<introspection::DvrUpdater> dvrUpdater_;
  // A template updater made from the page's own URLs serves the selection.
  bool usesCustomUpdater_ = true;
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

// Texts of the catalogue combos' special entries.
QString OtherManufacturerText();
QString DefaultModelText();

}  // namespace trovix
