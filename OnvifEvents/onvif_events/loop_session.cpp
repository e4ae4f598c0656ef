/*
 * Runs one pull point subscription on an ONVIF device and turns its notifications into calls on an
 * EventProcessor. CreateSession finds the services, maps configuration tokens to sources, lets
 * SelectTopics choose the events to watch, then subscribes; the login it takes comes from
 * MakeUserData. PullMessages matches each message to a chosen event and records the source's state
 * in that list, from which RepeatActiveEvents repeats active states, so the list handed to
 * PullMessages has to be the session's selected one for repetition to work. RenewSubscription and
 * EndSubscription act on the stored pull point.
 */
#include "onvif_events/loop_session.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "onvif_events/log.h"
#include "platform/vscore/devices/onvif_device.h"
#include "platform/vscore/devices/onvif_media.h"
#include "platform/vscore/utils/url.h"

namespace onvif_utils {
namespace events {
namespace {

// The lifetime asked for at subscription and again at every renewal; renewals have to come more
// often than this.
constexpr int kTerminationSeconds = 60;
// The device may hold a pull this long while it has nothing to report, so the request timeout has
// to exceed 3000 ms or a quiet device would look like a failing one.
constexpr int kPullTimeoutSeconds = 3;
constexpr int kPullMessageLimit = 1;

// kMissing means that the message matched the topic but lacks the data item that carries the
// state.
enum class DataState_t { kActive, kInactive, kMissing };

// A difference of monotonic times as the 32-bit number the periods are
// compared in, saturated rather than wrapped.
std::int32_t ToInt32(std::int64_t value) {
  // The upper limit is applied first, then the lower one. A difference of 3000000000 becomes
  // 2147483647; wrapped, it would be negative and make a repetition due at once.
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(std::numeric_limits<std::int32_t>::min(),
                             std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max())));
}

// The first item of that name: items are looked up by name only.
template <class Items>
typename Items::const_iterator FindByName(const Items& items, const std::string& name) {
  const EventData wanted{name, std::string()};
  return std::find_if(items.begin(), items.end(), [&](const EventData& item) { return EqualByName(item, wanted); });
}

// The value of the first item of that name; empty when there is none.
std::string ValueOf(const EventDataList& items, const std::string& name) {
  // An item with an empty value and a missing item look the same to the caller.
  const auto found = FindByName(items, name);
  return found == items.end() ? std::string() : found->value;
}

// An address the device announced, moved onto the address it was reached
// under (see FixServiceUrl): the login goes only to that host.
std::string ReachableUrl(const std::string& announced, const std::string& deviceServiceUrl) {
  utils::Url device;
  // Without a parsable device address there is no host to move onto, so the announced address is
  // returned unchanged.
  if (!device.Parse(deviceServiceUrl, true)) return announced;
  return FixServiceUrl(announced, device);
}

// The order of the names fixes the order of the values in a StateKey.
std::vector<std::string> NamesOf(const EventDataSet& items) {
  std::vector<std::string> names;
  for (const EventData& item : items) names.push_back(item.name);
  return names;
}

KnownEventType ChosenFromConfigured(const OnvifCustomEvent& event, bool operationSupport) {
  KnownEventType chosen(event);
  // True for both On and Auto; PullMessages may later switch it off for Auto.
  chosen.autoRepeat = event.repeat != OnvifCustomEvent::Off;
  chosen.operationSupport = operationSupport;
  return chosen;
}

// A VideoSource token is the channel id itself; the other types hold a configuration token that
// needs the map. With "cfg1" mapped to "src0", a message carrying "cfg1" gives "src0", or "cfg1"
// if the type is VideoSource. The id is empty when the event has no channel source, the item is
// missing or the token is not in the map.
std::string ChannelIdOf(const KnownEventType& event, const EventMessage& message,
                        const std::map<std::string, std::string>& tokenMap) {
  if (event.channel.source.empty()) return std::string();
  const std::string token = ValueOf(message.source, event.channel.source);
  if (event.channel.sourceType == OnvifCustomEvent::VideoSource) return token;
  return FindOrEmpty(tokenMap, token);
}

DataState_t DataStateOf(const KnownEventType& event, const EventMessage& message) {
  // With no data item configured, the mere arrival of the topic counts as active.
  if (event.data.name.empty()) return DataState_t::kActive;
  const auto item = FindByName(message.data, event.data.name);
  if (item == message.data.end()) return DataState_t::kMissing;
  return event.data.IsActive(item->value) ? DataState_t::kActive : DataState_t::kInactive;
}

// Values are placed by position, and a missing item adds an empty string, so the keys of one event
// have equal length. An event without item names gets the empty key and thus a single state.
StateKey StateKeyOf(const KnownEventType& event, const EventMessage& message) {
  StateKey key;
  for (const std::string& name : event.sourceItemNames) key.push_back(ValueOf(message.source, name));
  for (const std::string& name : event.keyItemNames) key.push_back(ValueOf(message.key, name));
  return key;
}

}  // namespace

// ------------------------------------------------------------ statistics

bool ContainsAllEventData(const EventDataList& a, const EventDataList& b) {
  // The test goes one way: b may hold more items than a, and an empty a is contained in any b.
  return std::all_of(a.begin(), a.end(),
                     [&b](const EventData& item) { return std::find(b.begin(), b.end(), item) != b.end(); });
}

// find leaves the map as it is, where operator[] would insert an entry and cannot be used on a
// const map.
std::string FindOrEmpty(const std::map<std::string, std::string>& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? std::string() : found->second;
}

// Keeps one example per distinct message. A message is dropped when a stored one has the same
// topic and operation and all its data and source items occur in the new one. After "State=true"
// was stored, "State=false" is added, but another "State=true" with the same sources is not.
void EventsStatistic::Count(std::vector<EventMessage>& list, const EventMessage& message) {
  for (const EventMessage& stored : list) {
    if (stored.topic == message.topic && stored.operation == message.operation &&
        ContainsAllEventData(stored.data, message.data) && ContainsAllEventData(stored.source, message.source)) {
      return;
    }
  }
  list.push_back(message);
}

void EventsStatistic::Clear() {
  accepted.clear();
  unexpected.clear();
}

void EventsStatistic::Print() const {
  const std::pair<const char*, const std::vector<EventMessage>*> lists[] = {{"Unexpected messages:\n", &unexpected},
                                                                            {"Accepted messages:\n", &accepted}};
  for (const auto& list : lists) {
    if (list.second->empty()) continue;
    // The dumps of a list are joined first so that they go out as one log record.
    std::string dumps;
    for (const EventMessage& message : *list.second) dumps += FormatEventMessage(message);
    ONVIF_EVENT_LOG(kInfo) << "<ONVIF Statistic> " << list.first << dumps;
  }
}

// ------------------------------------------------------------ session creation

LoopSession::LoopSession(const SessionParameters& params, Timing timing) : params(params), timing(std::move(timing)) {
  // The pointer stays null when statistics are off; PullMessages accepts null for that case.
  if (params.collectStatistics) statistic.reset(new EventsStatistic);
}

UserData LoopSession::MakeUserData(const OnvifConnectParams& connect) {
  // The clock difference is kept in timeDelta and travels with the credentials in the login that
  // the request builders take. Without it no login is made.
  if (!GetOnvifTimeDelta(connect, timeDelta, timing.requestTimeoutMs)) {
    throw std::runtime_error("Failed to get device system time");
  }
  return UserData{connect.user, connect.password, timeDelta};
}

// Any earlier subscription has to be ended first, because its pull point is overwritten here. A
// failure leaves by exception; the token map, the events address and the selected events may by
// then belong to the new attempt, while pullPoint is assigned only once the subscription answer
// has been checked.
void LoopSession::CreateSession(const std::string& deviceServiceUrl, const UserData& login) {
  ONVIF_EVENT_LOG(kTrace) << "create session begin";
  const auto services = onvif_utils::parser::GetCapabilitiesResponseServices(SendRequestAndGetAnswer(
      deviceServiceUrl, onvif_utils::request::GetCapabilities(login), timing.requestTimeoutMs, "GetCapabilities"));

  const std::string mediaUrl = ReachableUrl(FindOrEmpty(services, "Media"), deviceServiceUrl);
  if (mediaUrl.empty()) throw std::runtime_error("Failed to get Media service URI");
  const OnvifRequest sourcesRequest = media::request::GetVideoSourceConfigurations(login);
  ONVIF_EVENT_LOG(kTrace) << "GetVideoSourceConfigurations request: " << sourcesRequest;
  const auto configurations = media::parser::GetVideoSourceConfigurationsResponse(SendRequestAndGetAnswer(
      mediaUrl, sourcesRequest, timing.requestTimeoutMs, "OnvifPollSession::GetVideoSourceConfigurationMap"));
  // Tokens of an earlier attempt must not survive, as the device may have been reconfigured since.
  sourceTokenMap.clear();
  for (const auto& configuration : configurations) {
    // Key is the configuration token, value the token of its video source, as ChannelIdOf looks it
    // up.
    sourceTokenMap[configuration.config.token] = configuration.sourceToken;
  }

  eventsUrl = ReachableUrl(FindOrEmpty(services, "Events"), deviceServiceUrl);
  if (eventsUrl.empty()) throw std::runtime_error("Failed to get Events service URI");

  std::set<CustomTopic> customTopics;
  std::vector<KnownEventType> chosen;
  // The selection is made in a local list, so the old one stays in place if this throws. Replacing
  // it also drops the source states recorded so far, since newly chosen events have none.
  SelectTopics(chosen, login, eventsUrl, events, customTopics);
  selected = std::move(chosen);

  std::vector<MessageFilter> filters;
  if (params.useTopicFilter) {
    for (const KnownEventType& event : selected) filters.push_back(MessageFilter{0, event.topic});
  }
  // A local copy, written back to params only after an attempt has succeeded.
  bool useTopicFilter = params.useTopicFilter;
  const OnvifRequest subscribe =
      request::CreatePullPointSubscription(eventsUrl, login, kTerminationSeconds, filters, customTopics);
  ONVIF_EVENT_LOG(kTrace) << "Request CreatePullPointSubscription: " << subscribe;
  // SendRequest is used because the status is needed below to tell a refused filter from other
  // errors.
  HttpAnswer answer = SendRequest(eventsUrl, subscribe, timing.requestTimeoutMs);
  // Only status 400 on a filtered request leads to a second try. Any other status, and a 400
  // without filters, goes straight to the error analysis.
  if (!filters.empty() && answer.status == 400) {
    ONVIF_EVENT_LOG(kError) << "CreatePullPointSubscription with filter failed";
    filters.clear();
    useTopicFilter = false;
    answer = SendRequest(
        eventsUrl, request::CreatePullPointSubscription(eventsUrl, login, kTerminationSeconds, filters, customTopics),
        timing.requestTimeoutMs);
  }
  // Checks whichever answer came last. If this throws after the unfiltered try, params still asks
  // for the filter, and the next attempt starts with it again.
  const std::string text = AnalyzeAnswerOnErrors(eventsUrl, answer, "OnvifPollSession");
  // Later attempts of this loop subscribe without the filter the device refused.
  params.useTopicFilter = useTopicFilter;
  ONVIF_EVENT_LOG(kTrace) << "Successfully requested CreatePullPointSubscription";
  ONVIF_EVENT_LOG(kTrace) << text;

  pullPoint = parser::CreatePullPointSubscriptionResponse(text);
  if (pullPoint.address.empty() && pullPoint.referenceParameters.empty()) {
    throw std::runtime_error("Error while creating pull point subscription");
  }
  // Pulls, renewals and the final Unsubscribe all use this address, so it is moved onto the
  // reachable host once, here.
  pullPoint.address = ReachableUrl(pullPoint.address, deviceServiceUrl);
  ONVIF_EVENT_LOG(kTrace) << "create session success!";
}

void LoopSession::SelectTopics(std::vector<KnownEventType>& out, const UserData& login,
                               const std::string& eventsUrlOfDevice, const std::vector<OnvifCustomEvent>& configured,
                               std::set<CustomTopic>& customTopics) {
  // Asks the device which topics it offers and fills out with the events to watch: built-in rows
  // the device supports when nothing is configured, otherwise every configured event. It also sets
  // customTopics for the subscription and the topic and event counts in params.
  const OnvifRequest propertiesRequest = request::GetEventProperties(login);
  ONVIF_EVENT_LOG(kTrace) << "Request GetEventProperties: " << propertiesRequest;
  const std::string answer =
      SendRequestAndGetAnswer(eventsUrlOfDevice, propertiesRequest, timing.requestTimeoutMs, "OnvifPollSession");
  const EventTypeSet topics = parser::GetEventPropertiesResponse(answer);
  // The same answer is read twice: topics serves the matching below, customTopics goes to the
  // subscription request.
  customTopics = parser::AvailableTopics(answer);
  params.topicCount = static_cast<std::int32_t>(topics.size());
  out.clear();

  auto findTopic = [&topics](const std::string& topic) {
    // The set is searched with a probe in which only the topic is filled.
    EventType wanted;
    wanted.topic = topic;
    return topics.find(wanted);
  };

  if (configured.empty()) {
    {
      // The inner braces release the lock before the loop, so sessions can read the finished table
      // side by side.
      utils::ScopedLock<utils::ThreadMutex> lock(KnownEventTypesMutex);
      RegisterBuiltInEventTypes();
    }
    // The rows never change once registered.
    for (const KnownEventType& row : KnownEventTypes) {
      const auto topic = findTopic(row.topic);
      if (topic == topics.end()) continue;
      // A built-in row is used only if the device lists both its topic and its data item. In this
      // description the item's value is the type name, and types that cannot carry a true or false
      // state are passed over.
      const auto item = FindByName(topic->data, row.data.name);
      if (item == topic->data.end()) continue;
      if (item->value != "boolean" && item->value != "bool" && item->value != "string") continue;
      // A copy, because the table is shared while states and autoRepeat belong to one session.
      KnownEventType chosen = row;
      chosen.operationSupport = topic->operationSupport;
      out.push_back(std::move(chosen));
    }
  } else {
    for (const OnvifCustomEvent& event : configured) {
      const auto topic = findTopic(event.topic);
      // A configured topic that the device does not list is still watched, with a warning, and
      // operation support is assumed for it.
      if (topic == topics.end()) {
        ONVIF_EVENT_LOG(kWarn) << "SearchCustomEventTypes: no event with topic: " << event.topic;
        KnownEventType chosen = ChosenFromConfigured(event, true);
        chosen.sourceItemNames.push_back(event.data.name);
        out.push_back(std::move(chosen));
        continue;
      }
      KnownEventType chosen = ChosenFromConfigured(event, topic->operationSupport);
      // Taking all source and key item names from the device gives each combination of their
      // values its own state, so two sources do not end each other's repetition.
      chosen.sourceItemNames = NamesOf(topic->source);
      chosen.keyItemNames = NamesOf(topic->key);
      // This is only logged and the event is still added; messages that lack the item then end up
      // as kMissing.
      if (!event.data.name.empty() && FindByName(topic->data, event.data.name) == topic->data.end()) {
        ONVIF_EVENT_LOG(kError) << "SearchCustomEventTypes: no data: " << event.data.name
                                << " for event with topic: " << event.topic;
      }
      out.push_back(std::move(chosen));
    }
  }

  // Only the built-in branch can get here, since each configured event adds an entry.
  if (out.empty()) {
    ONVIF_EVENT_LOG(kError) << "List of available events: ";
    for (const EventType& topic : topics) {
      ONVIF_EVENT_LOG(kError) << "\tTopic:" << topic.topic;
      for (const EventData& item : topic.data) {
        ONVIF_EVENT_LOG(kError) << "\t\tEvent Name:" << item.name;
        ONVIF_EVENT_LOG(kError) << "\t\tEvent Type:" << item.value;
      }
    }
    // With the topic filter on there would be no topic to subscribe to, so creation fails. Without
    // it the session goes on, and its messages reach the processor as unmatched.
    if (params.useTopicFilter) {
      throw std::runtime_error("No suitable topics were found in GetEventProperties responce!");
    }
    ONVIF_EVENT_LOG(kWarn) << "No suitable events were found in GetEventProperties responce! Detection will not work";
    return;
  }

  ONVIF_EVENT_LOG(kInfo) << "Using motion events: ";
  for (const KnownEventType& event : out) {
    ONVIF_EVENT_LOG(kInfo) << "Event: [" << event.topic << "][" << event.data.name << "][" << event.channel.source
                           << "]" << (event.operationSupport ? "[OperationSupport]" : "")
                           << " autorepeat=" << static_cast<int>(event.repeat);
  }
  params.eventCount = static_cast<std::int32_t>(out.size());
}

// Asks for another full lifetime. False means the answer gave a number below 1, so callers have to
// check the result besides handling exceptions.
bool LoopSession::RenewSubscription(const UserData& login) {
  const std::string answer =
      SendRequestAndGetAnswer(pullPoint.address, request::Renew(login, pullPoint, kTerminationSeconds),
                              timing.requestTimeoutMs, "OnvifPollSession");
  return parser::RenewResponse(answer) >= 1;
}

void LoopSession::EndSubscription(const UserData& login) {
  // The member is cleared before the request goes out, so a second call returns at once and a
  // failed attempt is not repeated.
  const PullPointData subscription = pullPoint;
  pullPoint = PullPointData();
  if (subscription.address.empty()) return;
  // A failure is logged and not passed on, which lets a session that is already closing finish; a
  // subscription left behind expires at its termination time.
  try {
    SendRequestAndGetAnswer(subscription.address, request::Unsubscribe(login, subscription), timing.requestTimeoutMs,
                            "Unsubscribe");
    ONVIF_EVENT_LOG(kTrace) << "Successfully requested Unsubscribe";
  } catch (const std::exception& e) {
    ONVIF_EVENT_LOG(kWarn) << "Failed to unsubscribe: " << e.what();
  }
}

// ------------------------------------------------------------ pull round

void LoopSession::PullMessages(EventProcessor& processor, const UserData& login, const PullPointData& subscription,
                               const std::map<std::string, std::string>& tokenMap, std::vector<KnownEventType>& chosen,
                               EventsStatistic* statistics) {
  // One long poll: the device answers as soon as it has a message or when the pull timeout has run
  // out, so an empty answer is normal. The list is walked in full even though only one message is
  // asked for.
  const std::string answer = SendRequestAndGetAnswer(
      subscription.address, request::PullMessages(login, subscription, kPullTimeoutSeconds, kPullMessageLimit),
      timing.requestTimeoutMs, "PullMessages");
  const std::vector<EventMessage> messages = parser::PullMessagesResponse(answer);
  if (messages.empty()) {
    ONVIF_EVENT_LOG(kTrace) << "Pull Messages: No events";
    return;
  }

  for (const EventMessage& message : messages) {
    // Devices send prefixed topics such as "tns1:VideoSource/MotionAlarm"; chosen events hold them
    // without prefixes.
    const std::string topic = StripTopicFromNamespaces(message.topic);
    // The first event with the topic takes the message, so a second entry for the same topic gets
    // none.
    const auto match = std::find_if(chosen.begin(), chosen.end(),
                                    [&topic](const KnownEventType& event) { return event.topic == topic; });
    if (match == chosen.end()) {
      processor.SourceMessage(message, boost::none);
      if (statistics) EventsStatistic::Count(statistics->unexpected, message);
      continue;
    }
    // A reference, because the state changes below must reach the list that outlives this call.
    KnownEventType& event = *match;
    const std::string channelId = ChannelIdOf(event, message, tokenMap);
    const DataState_t state = DataStateOf(event, message);
    // The processor sees the raw message before any FilteredMessage call. The event is cut down to
    // its OnvifCustomEvent part, so the source states are not copied.
    processor.SourceMessage(message, OnvifCustomEvent(event));
    switch (state) {
      // The last argument is false for a state the device reported and true for a repetition from
      // RepeatActiveEvents.
      case DataState_t::kActive: processor.FilteredMessage(event, channelId, false); break;
      case DataState_t::kInactive: ONVIF_EVENT_LOG(kInfo) << "end of event: " << event.topic; break;
      case DataState_t::kMissing: ONVIF_EVENT_LOG(kError) << "wrong msg for: " << event.topic; break;
    }

    if (event.autoRepeat && state == DataState_t::kActive) {
      // operator[] creates an inactive entry for a source seen for the first time, so the test
      // below cannot mistake it for a repeating one.
      SourceState& source = event.states[StateKeyOf(event, message)];
      // A second active message without an inactive one in between shows that the device repeats
      // by itself. This turns repetition off for the whole event, not just this source, until
      // topics are selected again.
      if (event.repeat == OnvifCustomEvent::Auto && source.active) {
        // A device that repeats the active state itself needs no repetition.
        event.autoRepeat = false;
        // This destroys the entry that source refers to, so it must not be used after this point
        // in the branch.
        event.states.clear();
        ONVIF_EVENT_LOG(kInfo) << "Event: [" << event.topic << "] autorepeat disabled";
      } else {
        // The channel id is taken when the source becomes active and kept for the repetitions.
        // Each further active message restarts the period: with 1000 ms, messages at 5000 and 5400
        // move the repetition from 6000 to 6400.
        if (!source.active) source.channelId = channelId;
        source.active = true;
        source.remainingMs = timing.autoRepeatMs;
        source.nextRepeatMs = timing.now() + timing.autoRepeatMs;
      }
    } else if (event.autoRepeat && state == DataState_t::kInactive) {
      // find is used so that an inactive message from an unknown source adds no entry.
      const auto source = event.states.find(StateKeyOf(event, message));
      if (source != event.states.end()) source->second.active = false;
    }

    if (statistics) {
      EventsStatistic::Count(state == DataState_t::kMissing ? statistics->unexpected : statistics->accepted, message);
    }
  }
}

// The result tells whether any selected event still has repetition switched on, even if no source
// is active at the moment.
bool LoopSession::RepeatActiveEvents(EventProcessor& processor) {
  bool repeating = false;
  for (KnownEventType& event : selected) {
    if (!event.autoRepeat) continue;
    repeating = true;
    for (auto& entry : event.states) {
      SourceState& state = entry.second;
      if (!state.active) continue;
      if (state.remainingMs > 0) {
        // The time left is taken anew from the clock at each call. With a repetition planned for
        // 6000, a call at 5400 leaves 600 and waits; one at 6010 gives -10, is set to 0 and
        // repeats.
        state.remainingMs = ToInt32(state.nextRepeatMs - timing.now());
        if (state.remainingMs > 0) continue;
        state.remainingMs = 0;
      }
      processor.FilteredMessage(event, state.channelId, true);
      state.active = true;
      state.remainingMs = timing.autoRepeatMs;
      // The next period counts from now, not from the planned time, so after the late call at 6010
      // with a 1000 ms period the next is due at 7010, and missed repetitions are not made up.
      state.nextRepeatMs = timing.now() + timing.autoRepeatMs;
    }
  }
  return repeating;
}

}  // namespace events
}  // namespace onvif_utils
