// The live event monitor of the custom events dialog: it runs one ONVIF
// pull-point session against the camera in the background and lists every
// notification it pulls, newest first; rows of enabled custom events are
// tinted while the event is active (green) or not (red). A double-click, or
// "&Add" in a row's menu, offers the row as a new custom event (AddEvent).
//
//   monitor->SetConnectParams(cameraParams, [dialog] { return dialog->GetEvents(); });
//   monitor->SetDeviceEvents(deviceEvents);
//   monitor->Run();
#pragma once

#include <json/value.h>

#include <QFrame>
#include <QModelIndex>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "events/EventMetaTypes.h"
#include "onvif_events/session.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace Ui {
class OnvifOutputWidget;
}

namespace trovix {

class EventMonitorModel;

class OnvifOutputWidget final : public QFrame {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OnvifOutputWidget)

 public:
  explicit OnvifOutputWidget(QWidget* parent = nullptr);
  // Stops the session without waiting for it: its task ends by itself.
  ~OnvifOutputWidget() override;

  // The camera's connection parameters ("host", "http_port",
  // "specific_use_https", "username", "password") and where each start reads
  // the configured events it watches (an array).
  void SetConnectParams(const utils::StringPairList& params, std::function<Json::Value()> configuredEvents);
  // The device's event list (objects with a "topic").
  void SetDeviceEvents(const Json::Value& events);
  // The session loop's clock and periods; the next session uses them.
  void SetLoopTiming(const onvif_utils::events::Timing& timing);

  const EventMonitorModel& Monitor() const;

 signals:
  void AddEvent(Json::Value ev);
  void NewMessage(onvif_utils::events::OnvifCustomEvent event, std::string channelId, bool autorepeated);

 public slots:
  // Fits the columns, then starts monitoring unless it runs.
  void Run();
  void Stop();
  // A running session starts again with the configured events of now.
  void Restart();
  void ProccessNewMessage(onvif_utils::events::EventMessage msg);
  void OnEventDblClicked(QModelIndex idx);
  void ShowContextMenu(QPoint pos, QModelIndex idx);
  void OnChangeButtonState();
  void Clear();

 private:
  void StartSession();
  void StopSession();
  void AdjustColumns();

  class Private;
  std::unique_ptr<Ui::OnvifOutputWidget> ui_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
