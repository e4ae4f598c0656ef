// What the General page has chosen from the device catalogue, without a
// widget: which list it offers (cameras, or DVRs for a DVR and its channel
// cameras), the makers and models of that list, and the updaters the chosen
// entry gives, which turn the connection fields into stream URLs. A device of
// no catalogue maker gets an updater made from its own URLs, so its URLs,
// PTZ, motion and archive addresses survive the choice.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "introspection/factory.h"
#include "introspection/updater.h"

namespace trovix {

struct GeneralPageModel;

class CatalogueSelection {
 public:
  using CameraUpdaterPtr = std::shared_ptr<introspection::CameraUpdater>;
  using DvrUpdaterPtr = std::shared_ptr<introspection::DvrUpdater>;

  // Which advanced connection rows the chosen updater's parameters call for.
  struct AdvancedRows {
    bool transport = false;
    bool port = true;
    bool channel = false;
    bool httpPort = false;
  };

  CatalogueSelection();

  // The DVR list serves a DVR and a DVR's channel camera; a channel camera
  // never asks the device over the network.
  void SetKind(bool dvrCatalogue, bool dvrChannel);
  bool UsesDvrCatalogue() const { return dvrCatalogue_; }
  bool IsDvrChannel() const { return dvrChannel_; }

  // The makers of the list, and the models of one of them ("" is the
  // maker's default model).
  std::vector<std::string> Manufacturers() const;
  std::vector<std::string> Models(const std::string& manufacturer) const;

  // Chooses the updaters for a maker and the model combo's text. The model
  // gives a device of no catalogue maker its own URLs, and a backend protocol
  // it was found with wraps the choice.
  void Select(const std::string& manufacturer, const QString& modelText, const GeneralPageModel& model);
  // A PTZ URL typed for a device of no catalogue maker: its updater now
  // describes that URL, keeping the archive and motion addresses it had.
  void TakePtzUrl(const std::string& ptzUrl, const GeneralPageModel& model);
  // Puts back updaters taken earlier (a choice made while the combos change).
  void Restore(CameraUpdaterPtr camera, DvrUpdaterPtr dvr);

  const CameraUpdaterPtr& Camera() const { return camera_; }
  const DvrUpdaterPtr& Dvr() const { return dvr_; }
  // The camera's updater is made from its own URLs (no catalogue entry).
  bool UsesCustomUpdater() const { return usesCustomUpdater_; }

  // The rows for a main stream URL under the chosen updaters.
  AdvancedRows RowsFor(const QString& mainUrl) const;
  // "Update configuration" shows where the choice needs the device asked.
  bool NeedsNetworkUpdate(int deviceType, const std::string& manufacturer) const;

  const introspection::Factory& Factory() const { return factory_; }

 private:
  introspection::Factory factory_;
  bool dvrCatalogue_ = false;
  bool dvrChannel_ = false;
  CameraUpdaterPtr camera_;
  DvrUpdaterPtr dvr_;
  bool usesCustomUpdater_ = true;
};

}  // namespace trovix
