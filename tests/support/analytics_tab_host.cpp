/*
 * Builds the tab inside a plain widget and answers its requests for the camera record from a
 * stored copy, updated with what the tab would save now.
 */
#include "analytics_tab_host.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include "analytics/widgets/AnalyticsGeneral.h"

namespace test_support {

AnalyticsTabHost::AnalyticsTabHost(bool global, const trovix::ApplicationSettings::IpCamera& camera)
    : tab_(new trovix::AnalyticsGeneral(this, global)), preview_(nullptr, nullptr, this), camera_(camera) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tab_);
  tab_->SetGlobalMode(global);
  if (!global) tab_->SetPreviewManager(&preview_);
  connect(tab_, &trovix::AnalyticsGeneral::RequestIndividualSettings, this,
          [this](QPointer<QObject> receiver, QByteArray method) {
            requests_ << method;
            // The receiver may already be gone; its request stays recorded but gets no answer.
            if (receiver.isNull()) return;
            trovix::ApplicationSettings::IpCamera record = camera_;
            record.analytics = tab_->SavedValue();
            // Queued, so the receiver's method runs from the event loop, after the tab's emitting
            // code has returned.
            QMetaObject::invokeMethod(receiver.data(), method.constData(), Qt::QueuedConnection,
                                      Q_ARG(trovix::ApplicationSettings::IpCamera, record));
          });
  resize(700, 500);
}

AnalyticsTabHost::~AnalyticsTabHost() = default;

}  // namespace test_support
