// The "Analytics" tab: on the left the analytics modules the media core
// offers, on the right one page per module. The application settings dialog
// shows it for the whole server (global mode, the configuration's
// "analytics" object), the camera settings dialog for one camera (that
// camera's "analytics" object). Its key is empty: it edits the object it is
// given as a whole, each page its own member of it.
#pragma once

#include <QByteArray>
#include <QPointer>

#include <memory>
#include <optional>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsGeneral;
}

namespace trovix {

class CameraPreviewManager;

class AnalyticsGeneral final : public AnalyticsPage {
  Q_OBJECT

 public:
  // Builds a row and a page for each module: in per-camera mode (global
  // false) a module only the 64-bit version offers has none.
  AnalyticsGeneral(QWidget* parent, bool global);
  ~AnalyticsGeneral() override;
  Q_DISABLE_COPY_MOVE(AnalyticsGeneral)

  // Per camera when false; passed to every page.
  void SetGlobalMode(bool global) override;
  // With false the tampering page, which shows live video, goes with its row.
  void EnableTamperingPage(const bool& enable);
  // The camera dialog's preview, handed to every page.
  void SetPreviewManager(CameraPreviewManager* manager) override;
  // True when the module list has a row.
  bool HasPages() const;
  // Test seam: makes HasPages answer the value.
  void SetHasPagesForTesting(bool hasPages) { hasPagesForTesting_ = hasPages; }
  void AdjustSize();

  // Every page loads its member (or alias) of the object.
  void Load(const Json::Value& value) override;
  // Every page saves into its own copy, which becomes its member of the
  // object (an empty copy removes the member); the page's aliases go once
  // its key is there.
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 signals:
  // A page asks for the camera record: the receiver's method is invoked with
  // it as an "ApplicationSettings::IpCamera" argument.
  void RequestIndividualSettings(QPointer<QObject> receiver, QByteArray method);

 private:
  std::unique_ptr<Ui::AnalyticsGeneral> ui_;
  std::optional<bool> hasPagesForTesting_;
};

}  // namespace trovix
