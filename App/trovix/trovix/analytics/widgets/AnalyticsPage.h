// The page of one analytics module in the Analytics tab: a frame over the
// module's JSON object (the SettingsHolder it is), shown either for the whole
// server (global mode) or for one camera.
#pragma once

#include <QFrame>
#include <QString>

#include "analytics/SettingsHolder.h"

namespace trovix {

class CameraPreviewManager;

class AnalyticsPage : public QFrame, public SettingsHolder {
  Q_OBJECT

 public:
  explicit AnalyticsPage(QWidget* parent);
  ~AnalyticsPage() override;
  Q_DISABLE_COPY_MOVE(AnalyticsPage)

  // The page's row in the module list.
  virtual QString GetTitle() const = 0;
  // The server-wide form (true) or the per-camera form.
  virtual void SetGlobalMode(bool global) = 0;
  // The camera dialog's preview; pages without a live picture ignore it.
  virtual void SetPreviewManager(CameraPreviewManager* manager);
};

}  // namespace trovix
