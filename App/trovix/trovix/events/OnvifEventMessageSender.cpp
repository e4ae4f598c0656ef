#include "events/OnvifEventMessageSender.h"

#include <QString>
#include <QStringList>

#include "platform/vscore/devices/onvif_utils.h"

namespace trovix {
namespace {

using onvif_utils::events::EventMessage;
using onvif_utils::events::OnvifCustomEvent;

}  // namespace

OnvifEventMessageSender::OnvifEventMessageSender() = default;

OnvifEventMessageSender::~OnvifEventMessageSender() = default;

void OnvifEventMessageSender::SourceMessage(const EventMessage& message, const boost::optional<OnvifCustomEvent>&) {
  EventMessage copy = message;
  copy.topic = StripTopicNamespaces(copy.topic);
  emit NewSourceMessage(copy);
}

void OnvifEventMessageSender::FilteredMessage(const OnvifCustomEvent& event, const std::string& channelId,
                                              bool autorepeated) {
  OnvifCustomEvent copy = event;
  copy.topic = StripTopicNamespaces(copy.topic);
  emit NewFilteredMessage(copy, channelId, autorepeated);
}

std::string StripTopicNamespaces(const std::string& topic) {
  QStringList parts = QString::fromStdString(topic).split(QLatin1Char('/'));
  for (QString& part : parts) {
    part = QString::fromStdString(onvif_utils::impl::parser::cutPrefix(part.toStdString()));
  }
  return parts.join(QLatin1Char('/')).toStdString();
}

}  // namespace trovix
