// Feeds arbitrary bytes, as a device's answer, to the parsers of the ONVIF
// event service: PullMessages, CreatePullPointSubscription, Renew and
// GetEventProperties with its custom topics.
//
// Checks beyond "no crash": PullMessagesResponse fails only with
// std::runtime_error; every parsed topic strips to a topic without prefixes;
// a subscription's reference parameters, echoed into the next request, and
// filters built from the parsed topics leave that request well-formed XML.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vscore/devices/onvif_events.h"

namespace events = onvif_utils::events;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckWellFormed(const onvif_utils::OnvifRequest& request) {
  pugi::xml_document document;
  const std::string text = request.Envelope("0123456789abcdef", 0);
  Check(document.load_buffer(text.data(), text.size()));
}

void CheckStripped(const std::string& topic) {
  const std::string stripped = events::StripTopicFromNamespaces(topic);
  for (std::size_t begin = 0;;) {
    const std::size_t end = stripped.find('/', begin);
    Check(stripped.substr(begin, end - begin).find(':') == std::string::npos);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const onvif_utils::UserData login{"admin", "secret", 0};

  try {
    for (const events::EventMessage& message : events::parser::PullMessagesResponse(answer)) {
      CheckStripped(message.topic);
    }
  } catch (const std::runtime_error&) {
  }

  const events::PullPointData pullPoint = events::parser::CreatePullPointSubscriptionResponse(answer);
  CheckWellFormed(events::request::PullMessages(login, pullPoint, 3, 1));
  CheckWellFormed(events::request::Renew(login, pullPoint, 60));

  Check(events::parser::RenewResponse(answer) >= 0);

  std::vector<events::MessageFilter> filters;
  for (const events::EventType& type : events::parser::GetEventPropertiesResponse(answer)) {
    CheckStripped(type.topic);
    filters.push_back(events::MessageFilter{0, type.topic});
  }
  CheckWellFormed(events::request::CreatePullPointSubscription("http://127.0.0.1/onvif/event_service", login, 60,
                                                               filters, events::parser::AvailableTopics(answer)));
  return 0;
}
