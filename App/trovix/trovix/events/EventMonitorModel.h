// The rows of the live event monitor: one per pulled notification, newest
// first, tinted green or red while it belongs to an enabled custom event that
// is active or not. Widget-free, so the monitor's rules are tested without a
// screen.
#pragma once

#include <json/value.h>

#include <QStandardItemModel>
#include <array>
#include <vector>

#include "onvif_events/custom_event.h"

class QFontMetrics;

namespace trovix {

// The enabled custom events ("use" read as text is "true") of a camera's
// list, in list order. An enabled event that does not parse is skipped with
// a warning naming its topic, so the others are still watched.
std::vector<onvif_utils::events::OnvifCustomEvent> ParseEnabledEvents(const Json::Value& events);

class EventMonitorModel {
 public:
  enum Column_t { kTimeColumn, kOperationColumn, kTopicColumn, kSourcesColumn, kDataColumn, kColumnCount };

  EventMonitorModel();

  QStandardItemModel& Model() { return model_; }
  const QStandardItemModel& Model() const { return model_; }

  // The device's event list: objects with a "topic".
  void SetDeviceEvents(const Json::Value& events);
  const Json::Value& DeviceEvents() const { return deviceEvents_; }
  // The enabled custom events of the running session; they decide the tints.
  void SetActiveEvents(std::vector<onvif_utils::events::OnvifCustomEvent> events);
  const std::vector<onvif_utils::events::OnvifCustomEvent>& ActiveEvents() const { return activeEvents_; }

  // Inserts the message's row at the top. A topic the device does not list
  // is logged (debug) and listed all the same.
  void AddMessage(const onvif_utils::events::EventMessage& message);
  // Removes every row.
  void Clear();

  // The starting point of a new custom event from a row: its "topic" and,
  // when its Data cell holds exactly one "=", "data" {"name", "activeValue"}.
  Json::Value EventFromRow(int row) const;

  // The widths of the five columns in a view of that width.
  std::array<int, kColumnCount> ColumnWidths(const QFontMetrics& metrics, int viewWidth) const;

 private:
  QStandardItemModel model_;
  Json::Value deviceEvents_;
  std::vector<onvif_utils::events::OnvifCustomEvent> activeEvents_;
};

}  // namespace trovix
