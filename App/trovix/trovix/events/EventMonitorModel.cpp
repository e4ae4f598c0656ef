#include "events/EventMonitorModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QList>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "config/JsonQtHelpers.h"
#include "events/EventJson.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/channels.h"
#include "ulxlog/log.h"

namespace trovix {
namespace {

using onvif_utils::events::EventData;
using onvif_utils::events::EventDataList;
using onvif_utils::events::EventMessage;
using onvif_utils::events::OnvifCustomEvent;

const QColor kActiveEven(QStringLiteral("#BDFBBD"));
const QColor kActiveOdd(QStringLiteral("#CEFBCE"));
const QColor kInactiveEven(QStringLiteral("#FFC0C0"));
const QColor kInactiveOdd(QStringLiteral("#FFD1D1"));

QString ItemsText(const EventDataList& items) {
  QString text;
  for (const EventData& item : items) {
    text += QStringLiteral("%1 = %2\n").arg(QString::fromStdString(item.name), QString::fromStdString(item.value));
  }
  text.chop(1);
  return text;
}

bool IsActive(const OnvifCustomEvent& event, const EventMessage& message) {
  if (event.data.name.empty()) return false;
  const EventData wanted{event.data.name, std::string()};
  const auto found = std::find_if(message.data.begin(), message.data.end(), [&](const EventData& item) {
    return onvif_utils::events::EqualByName(item, wanted);
  });
  return found != message.data.end() && event.data.IsActive(found->value);
}

}  // namespace

std::vector<OnvifCustomEvent> ParseEnabledEvents(const Json::Value& events) {
  std::vector<OnvifCustomEvent> enabled;
  if (!events.isArray()) return enabled;
  for (const Json::Value& event : events) {
    if (!IsEventEnabled(event)) continue;
    try {
      enabled.push_back(OnvifCustomEvent::ParseFromJson(event));
    } catch (const std::exception& e) {
      ULX_WARN(trovix) << "OnvifOutputWidget: event \"" << EventTopic(event).toStdString()
                       << "\" is not monitored: " << e.what();
    }
  }
  return enabled;
}

EventMonitorModel::EventMonitorModel() {
  model_.setColumnCount(kColumnCount);
  model_.setHorizontalHeaderLabels({QCoreApplication::translate("OnvifOutputWidget", "Time"),
                                    QCoreApplication::translate("OnvifOutputWidget", "Operation"),
                                    QCoreApplication::translate("OnvifOutputWidget", "Topic"),
                                    QCoreApplication::translate("OnvifOutputWidget", "Sources"),
                                    QCoreApplication::translate("OnvifOutputWidget", "Data")});
}

void EventMonitorModel::SetDeviceEvents(const Json::Value& events) { deviceEvents_ = events; }

void EventMonitorModel::SetActiveEvents(std::vector<OnvifCustomEvent> events) { activeEvents_ = std::move(events); }

void EventMonitorModel::AddMessage(const EventMessage& message) {
  if (!onvif_utils::events::FindEventIndexByTopic(deviceEvents_, message.topic).first) {
    ULX_DEBUG(trovix) << "OnvifOutputWidget: income unknown event = " << message.topic;
  }
  const QString time =
      QDateTime::fromSecsSinceEpoch(static_cast<quint32>(message.time)).toString(QStringLiteral("HH:mm:ss"));
  const QString operation = QStringLiteral("[%1]").arg(message.operation ? QString::fromStdString(*message.operation)
                                                                         : QStringLiteral("NONE"));

  QList<QStandardItem*> row{new QStandardItem(time), new QStandardItem(operation),
                            new QStandardItem(QString::fromStdString(message.topic)),
                            new QStandardItem(ItemsText(message.source)), new QStandardItem(ItemsText(message.data))};
  row[kTimeColumn]->setData(static_cast<int>(Qt::AlignCenter), Qt::TextAlignmentRole);

  const auto event = std::find_if(activeEvents_.begin(), activeEvents_.end(),
                                  [&](const OnvifCustomEvent& e) { return e.topic == message.topic; });
  if (event != activeEvents_.end()) {
    const bool even = model_.rowCount() % 2 == 0;
    const QColor& colour =
        IsActive(*event, message) ? (even ? kActiveEven : kActiveOdd) : (even ? kInactiveEven : kInactiveOdd);
    for (QStandardItem* item : row) item->setBackground(QBrush(colour));
  }
  model_.insertRow(0, row);
}

void EventMonitorModel::Clear() { model_.removeRows(0, model_.rowCount()); }

Json::Value EventMonitorModel::EventFromRow(int row) const {
  Json::Value event(Json::objectValue);
  event["topic"] = QStringToJson(model_.index(row, kTopicColumn).data(Qt::DisplayRole).toString());
  const QStringList parts = model_.index(row, kDataColumn).data(Qt::DisplayRole).toString().split(QLatin1Char('='));
  if (parts.size() == 2) {
    event["data"]["name"] = utils::TrimString(parts[0].toStdString());
    event["data"]["activeValue"] = utils::TrimString(parts[1].toStdString());
  }
  return event;
}

std::array<int, EventMonitorModel::kColumnCount> EventMonitorModel::ColumnWidths(const QFontMetrics& metrics,
                                                                                 int viewWidth) const {
  std::array<int, kColumnCount> widths{};
  widths[kTimeColumn] = metrics.horizontalAdvance(QStringLiteral("99:99:99")) + 10;
  widths[kOperationColumn] = metrics.horizontalAdvance(QStringLiteral("[Initialized]")) + 10;
  widths[kTopicColumn] = 20;
  if (deviceEvents_.isArray()) {
    for (const Json::Value& event : deviceEvents_) {
      widths[kTopicColumn] = std::max(widths[kTopicColumn], metrics.horizontalAdvance(EventTopic(event)) + 10);
    }
  }
  const int rest = viewWidth - (widths[kTimeColumn] + widths[kOperationColumn] + widths[kTopicColumn]);
  widths[kSourcesColumn] = (rest - 10) / 2;
  widths[kDataColumn] = rest - widths[kSourcesColumn];
  return widths;
}

}  // namespace trovix
