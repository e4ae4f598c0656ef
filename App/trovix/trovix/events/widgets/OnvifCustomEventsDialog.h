// "Events": the editor of a camera's ONVIF custom events (its "onvif" list).
// The configured events are a checkable list; events are added from the
// ones the device offers (typed, from the live monitor below the list, or
// from the device's description), edited in "ONVIF event settings", enabled,
// disabled, removed, or reset to the defaults the device supports. Rows of
// events the camera reports active show a pulsing badge.
//
//   OnvifCustomEventsDialog dialog(camera["onvif"], connectParams, isDvr, allEvents, nullptr);
//   if (dialog.exec() == QDialog::Accepted) {
//     camera["onvif"] = dialog.GetEvents();
//     allEvents = dialog.GetCaptureAllEvents();
//   }
#pragma once

#include <json/value.h>

#include <QDialog>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <string>

#include "events/EventMetaTypes.h"
#include "platform/vscore/utils/string_pair_list.h"

class QStandardItem;

namespace Ui {
class OnvifCustomEventsDialog;
}

namespace trovix {

class OnvifCustomEventsDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OnvifCustomEventsDialog)

 public:
  // events: the camera's list (the defaults the device supports when it is
  // empty, once the device's events are known); onvifParams: the camera's
  // connection parameters ("host", "http_port", "specific_use_https",
  // "username", "password"); perSourceEvents: the device's events are split
  // per video source (a DVR); captureAllEvents: the "Capture all events" box.
  OnvifCustomEventsDialog(Json::Value events, utils::StringPairList onvifParams, bool perSourceEvents,
                          bool captureAllEvents, QWidget* parent);
  // Never waits for a fetch of the device's events that still runs: it ends
  // on its own.
  ~OnvifCustomEventsDialog() override;

  // A copy of the configured list (an array).
  Json::Value GetEvents() const;
  bool GetCaptureAllEvents() const;

 public slots:
  void OnItemChanged(QStandardItem* item);
  void OnLineEditTextChanged(QString str);
  void OnDoubleClickedEventItem(QModelIndex index);
  // Adds or edits the topic typed in the search field.
  void AddEvent(int index = 0);
  // A row of the monitor offered as a new event.
  void AddEventFromConsole(Json::Value event);
  // The camera reports a configured event active: badges its rows.
  void HighlightEvent(onvif_utils::events::OnvifCustomEvent event, std::string channelId, bool autorepeated);
  void Animate(QPixmap pixmap);
  // Empties the list and takes the defaults the device offers; asks first
  // unless forced.
  void ResetEvents(bool force = false);
  void OpenContextMenu(const QPoint& pos);
  void EventEnable();
  void EventSetup();
  void EventRemove();
  // Fetches the device's events; ignored while a fetch runs.
  void UpdateEvents();
  void OnEventsReady(Json::Value events);
  void OnEventsErr(QString err);
  void UpdAnimationRun();
  void UpdAnimationStop();
  void UpdateUpdAnimation(const QRect& rect);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The only writer of whole events: opens the settings dialog on the event
  // and stores its result.
  void EditEvent(const Json::Value& event);
  void SetControlsEnabled(bool enabled);
  void RefreshModel();
  void FillModel();
  void FillSearchCombo(const Json::Value& list);

  class Private;
  std::unique_ptr<Ui::OnvifCustomEventsDialog> ui_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
