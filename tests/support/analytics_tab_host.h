// Holds the Analytics tab as the camera settings dialog does: hands it a
// preview manager (per camera) and answers its requests for the camera record
// by a queued call, the record's analytics object being the tab's current
// save. Records each request's method name.
//
//   test_support::AnalyticsTabHost host(false, camera);
//   host.Tab()->LoadFrom(analytics);
//   host.show();
#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include "config/ApplicationSettings.h"
#include "preview/CameraPreviewManager.h"

namespace trovix {
class AnalyticsGeneral;
}

namespace test_support {

class AnalyticsTabHost : public QWidget {
 public:
  AnalyticsTabHost(bool global, const trovix::ApplicationSettings::IpCamera& camera);
  ~AnalyticsTabHost() override;
  AnalyticsTabHost(const AnalyticsTabHost&) = delete;
  AnalyticsTabHost& operator=(const AnalyticsTabHost&) = delete;

  trovix::AnalyticsGeneral* Tab() const { return tab_; }
  trovix::CameraPreviewManager& Preview() { return preview_; }
  const QList<QByteArray>& Requests() const { return requests_; }

 private:
  trovix::AnalyticsGeneral* tab_;
  trovix::CameraPreviewManager preview_;
  trovix::ApplicationSettings::IpCamera camera_;
  QList<QByteArray> requests_;
};

}  // namespace test_support
