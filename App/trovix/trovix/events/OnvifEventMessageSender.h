// How an ONVIF event session, whose loop runs on a thread of its own, reports
// to the GUI thread.
#pragma once

#include <QObject>
#include <string>

#include "events/EventMetaTypes.h"
#include "onvif_events/session.h"

namespace trovix {

// The event processor a session loop reports to, on the loop's thread; it
// turns the reports into queued signals for the GUI thread. Its topics lose
// their namespace prefixes.
class OnvifEventMessageSender final : public QObject, public onvif_utils::events::EventProcessor {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OnvifEventMessageSender)

 public:
  OnvifEventMessageSender();
  ~OnvifEventMessageSender() override;

  void SourceMessage(const onvif_utils::events::EventMessage& message,
                     const boost::optional<onvif_utils::events::OnvifCustomEvent>& event) override;
  void FilteredMessage(const onvif_utils::events::OnvifCustomEvent& event, const std::string& channelId,
                       bool autorepeated) override;

 signals:
  void NewSourceMessage(onvif_utils::events::EventMessage message);
  void NewFilteredMessage(onvif_utils::events::OnvifCustomEvent event, std::string channelId, bool autorepeated);
};

// Each "/"-separated part of the topic without its namespace prefix.
std::string StripTopicNamespaces(const std::string& topic);

}  // namespace trovix
