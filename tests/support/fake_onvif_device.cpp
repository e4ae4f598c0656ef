/*
 * Answers SOAP requests as an ONVIF camera would and, apart from that, answers discovery probes
 * over UDP on the loopback. A request goes from an HTTP listener into Dispatch, which reads the
 * envelope, judges the login, records the call and runs the handler registered for the service and
 * operation; ToHttp wraps the result. The built-in handlers build their XML from the state the
 * setters change, under one mutex that is not recursive, so Dispatch lets go of it before it calls
 * them. The discovery responder has its own thread and state and meets the device only in MatchOf.
 */
#include "fake_onvif_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace test_support {
namespace {

// How far a login's Created time may lie from the device's clock, before or after it: with the
// device at 12:00:00, a stamp of 12:00:05 passes and one of 12:00:06 does not.
constexpr std::int64_t kCreatedToleranceSeconds = 5;

// Every SOAP reply body is put behind this text, so handlers may use these prefixes without
// declaring them. A body with another prefix must declare it itself, as ServiceCapabilities does.
const char* const kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
    " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
    " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
    " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\""
    " xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>";

// Clients choose their own namespace prefixes, so requests are matched by the part of the name
// after the prefix.
std::string LocalName(const char* name) { return onvif_utils::impl::parser::cutPrefix(name); }

// Gives the first matching element in document order, at whatever depth, or a null node. A search
// from a null node finds nothing again, so calls can be nested without checking each step.
pugi::xml_node FindLocal(const pugi::xml_node& root, const std::string& localName) {
  return root.find_node(
      [&](const pugi::xml_node& n) { return n.type() == pugi::node_element && LocalName(n.name()) == localName; });
}

// An element that is missing and one that is empty both give an empty string; OnvifCall::Has tells
// them apart.
std::string TextOf(const pugi::xml_node& root, const std::string& localName) {
  return utils::TrimString(FindLocal(root, localName).child_value());
}

using onvif_utils::impl::XmlEscape;

std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + XmlEscape(text) + "</" + name + ">";
}

// Whole seconds, rounded down; the login check and GetSystemDateAndTime both use it, so they agree
// on what the device's time is.
std::int64_t NowSeconds() { return utils::GetLocalTimeInMs() / 1000; }

// Adds the envelope and passes the gate on as the head gate, so a held operation keeps back even
// the status line.
HttpTestReply ToHttp(const OnvifReply& reply) {
  HttpTestReply http = HttpTestReply::Text(reply.status, kEnvelopeOpen + reply.body + "</s:Body></s:Envelope>",
                                           "application/soap+xml; charset=utf-8");
  http.headGate = reply.gate;
  return http;
}

// What GetServices and GetCapabilities say of a service. The order is the
// one of GetCapabilities: its top level first, then its Extension.
struct ServiceKind {
  const char* name;
  const char* prefix;
  const char* ns;
  int major;
  int minor;
  bool topLevel;
  // Null means that the fields are built from the device's state at the time of the request; an
  // empty string means that there are none.
  const char* capabilityFields;  // GetCapabilities' elements after XAddr
};

// The position in this table is the sort key of OrderOf, so a new service has to go where
// GetCapabilities should list it, the top level entries before the others.
const ServiceKind kServiceKinds[] = {
    {"Analytics", "tan", "http://www.onvif.org/ver20/analytics/wsdl", 2, 60, true,
     "<tt:RuleSupport>true</tt:RuleSupport><tt:AnalyticsModuleSupport>true</tt:AnalyticsModuleSupport>"},
    {"Device", "tds", "http://www.onvif.org/ver10/device/wsdl", 2, 60, true, ""},
    {"Events", "tev", "http://www.onvif.org/ver10/events/wsdl", 2, 60, true,
     "<tt:WSSubscriptionPolicySupport>false</tt:WSSubscriptionPolicySupport>"
     "<tt:WSPullPointSupport>true</tt:WSPullPointSupport>"
     "<tt:WSPausableSubscriptionManagerInterfaceSupport>false</tt:WSPausableSubscriptionManagerInterfaceSupport>"},
    {"Imaging", "timg", "http://www.onvif.org/ver20/imaging/wsdl", 2, 60, true, ""},
    {"Media", "trt", "http://www.onvif.org/ver10/media/wsdl", 2, 60, true, nullptr},  // streaming, from the state
    {"PTZ", "tptz", "http://www.onvif.org/ver20/ptz/wsdl", 2, 60, true, ""},
    {"DeviceIO", "tmd", "http://www.onvif.org/ver10/deviceIO/wsdl", 2, 60, false,
     "<tt:VideoSources>1</tt:VideoSources><tt:VideoOutputs>0</tt:VideoOutputs><tt:AudioSources>0</tt:AudioSources>"
     "<tt:AudioOutputs>0</tt:AudioOutputs><tt:RelayOutputs>0</tt:RelayOutputs>"},
    {"Display", "tls", "http://www.onvif.org/ver10/display/wsdl", 2, 60, false,
     "<tt:FixedLayout>true</tt:FixedLayout>"},
    {"Recording", "trc", "http://www.onvif.org/ver10/recording/wsdl", 2, 60, false,
     "<tt:ReceiverSource>false</tt:ReceiverSource><tt:MediaProfileSource>true</tt:MediaProfileSource>"
     "<tt:DynamicRecordings>false</tt:DynamicRecordings><tt:DynamicTracks>false</tt:DynamicTracks>"
     "<tt:MaxStringLength>64</tt:MaxStringLength>"},
    {"Search", "tse", "http://www.onvif.org/ver10/search/wsdl", 2, 60, false,
     "<tt:MetadataSearch>false</tt:MetadataSearch>"},
    {"Replay", "trp", "http://www.onvif.org/ver10/replay/wsdl", 2, 60, false, ""},
    {"Receiver", "trv", "http://www.onvif.org/ver10/receiver/wsdl", 2, 60, false,
     "<tt:RTP_Multicast>false</tt:RTP_Multicast><tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
     "<tt:SupportedReceivers>4</tt:SupportedReceivers><tt:MaximumRTSPURILength>256</tt:MaximumRTSPURILength>"},
    {"AnalyticsDevice", "tad", "http://www.onvif.org/ver10/analyticsdevice/wsdl", 2, 60, false, ""},
};

// The kind of a service; one of no listed name keeps its name and goes under
// Extension, after the known ones.
ServiceKind KindOf(const std::string& name) {
  for (const ServiceKind& kind : kServiceKinds) {
    if (name == kind.name) return kind;
  }
  // The null name marks an unlisted service: GetServices leaves it out, while GetCapabilities
  // lists it by the name the test gave. The prefix must not be null, as ServiceCapabilities makes
  // a string of it.
  return ServiceKind{nullptr, "tns", "", 1, 0, false, ""};
}

std::size_t OrderOf(const std::string& name) {
  std::size_t index = 0;
  for (const ServiceKind& kind : kServiceKinds) {
    if (name == kind.name) return index;
    ++index;
  }
  // An unlisted name gets the table's size, 13, and so sorts behind the last known service.
  return index;
}

// The Media service's StreamingCapabilities attributes as the elements of
// GetCapabilities' media entry.
std::string StreamingElements(const std::string& attributes) {
  // The attributes come as one piece of text, so they are put into a throwaway element and the XML
  // parser splits them. An attribute that is not there reads as false.
  pugi::xml_document document;
  document.load_string(("<c " + attributes + "/>").c_str());
  const pugi::xml_node c = document.child("c");
  std::string out = "<tt:StreamingCapabilities>";
  for (const char* name : {"RTPMulticast", "RTP_TCP", "RTP_RTSP_TCP"}) {
    out += Element(std::string("tt:") + name, c.attribute(name).as_bool() ? "true" : "false");
  }
  return out + "</tt:StreamingCapabilities>";
}

// "urn:uuid:..." of a number.
std::string EndpointOf(std::uint64_t number) {
  // The number fills the last group as at least twelve hex digits, so the same number gives the
  // same name: 8080 is 0x1f90 and ends in 000000001f90.
  char text[64];
  std::snprintf(text, sizeof(text), "urn:uuid:fa4e0000-0000-4000-8000-%012llx",
                static_cast<unsigned long long>(number));
  return text;
}

using Profile = FakeOnvifDevice::Profile;

// The video sources of the profiles, in order of first use.
std::vector<std::string> SourcesOf(const std::vector<Profile>& profiles) {
  std::vector<std::string> sources;
  for (const Profile& p : profiles) {
    // The linear search keeps the order of first use, which a sorted set would lose: sources b, a,
    // b give b, a.
    if (std::find(sources.begin(), sources.end(), p.sourceToken) == sources.end()) sources.push_back(p.sourceToken);
  }
  return sources;
}

// A source's picture: that of its largest profile.
const Profile& LargestOf(const std::vector<Profile>& profiles, const std::string& source) {
  // At least one profile must use the source, as the result is dereferenced; callers take the
  // source from a profile or from SourcesOf. Of equal areas the first profile wins. The reference
  // points into the given vector, so the caller keeps the mutex while using it.
  const Profile* largest = nullptr;
  for (const Profile& p : profiles) {
    if (p.sourceToken == source && (!largest || p.width * p.height > largest->width * largest->height)) largest = &p;
  }
  return *largest;
}

// Profiles with the same source get the same configuration token, and UseCount tells how many they
// are: two profiles on source1 both carry vsc-source1 with a count of 2. The bounds are those of
// the largest profile, also inside a smaller one. The element name is a parameter because
// GetProfiles and GetVideoSourceConfigurations wrap the same content differently.
std::string VideoSourceConfiguration(const std::string& element, const std::vector<Profile>& profiles,
                                     const std::string& source) {
  const Profile& largest = LargestOf(profiles, source);
  const auto useCount =
      std::count_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.sourceToken == source; });
  return "<" + element + " token=\"vsc-" + XmlEscape(source) + "\">" + Element("tt:Name", "Video source " + source) +
         Element("tt:UseCount", std::to_string(useCount)) + Element("tt:SourceToken", source) +
         "<tt:Bounds x=\"0\" y=\"0\" width=\"" + std::to_string(largest.width) + "\" height=\"" +
         std::to_string(largest.height) + "\"/></" + element + ">";
}

std::string VideoEncoderConfiguration(const std::string& element, const Profile& p) {
  // Stays empty for an encoding other than these two, so no codec element is written then. The key
  // frame distance is two seconds of frames: 25 frames a second give a GovLength of 50.
  std::string codec;
  if (p.encoding == "H264") {
    codec = "<tt:H264><tt:GovLength>" + std::to_string(p.frameRate * 2) +
            "</tt:GovLength><tt:H264Profile>Main</tt:H264Profile></tt:H264>";
  } else if (p.encoding == "MPEG4") {
    codec = "<tt:MPEG4><tt:GovLength>" + std::to_string(p.frameRate * 2) +
            "</tt:GovLength><tt:Mpeg4Profile>SP</tt:Mpeg4Profile></tt:MPEG4>";
  }
  return "<" + element + " token=\"vec-" + XmlEscape(p.token) + "\">" + Element("tt:Name", "Encoder " + p.token) +
         "<tt:UseCount>1</tt:UseCount>" + Element("tt:Encoding", p.encoding) + "<tt:Resolution>" +
         Element("tt:Width", std::to_string(p.width)) + Element("tt:Height", std::to_string(p.height)) +
         "</tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl>" +
         Element("tt:FrameRateLimit", std::to_string(p.frameRate)) + "<tt:EncodingInterval>1</tt:EncodingInterval>" +
         Element("tt:BitrateLimit", std::to_string(p.bitrate)) + "</tt:RateControl>" + codec +
         "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
         "<tt:Port>0</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
         "<tt:SessionTimeout>PT60S</tt:SessionTimeout></" +
         element + ">";
}

// A PTZ camera's configuration, as each of its profiles carries it.
std::string PtzConfiguration(std::size_t useCount) {
  // The token is the same in every profile, so the count passed in is the number of all profiles.
  return "<tt:PTZConfiguration token=\"ptz-config\"><tt:Name>PTZ</tt:Name>" +
         Element("tt:UseCount", std::to_string(useCount)) +
         "<tt:NodeToken>ptz-node</tt:NodeToken>"
         "<tt:DefaultContinuousPanTiltVelocitySpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
         "VelocityGenericSpace</tt:DefaultContinuousPanTiltVelocitySpace>"
         "<tt:DefaultContinuousZoomVelocitySpace>http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"
         "</tt:DefaultContinuousZoomVelocitySpace>"
         "<tt:DefaultPTZSpeed><tt:PanTilt x=\"0.5\" y=\"0.5\""
         " space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace\"/><tt:Zoom x=\"0.5\""
         " space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace\"/></tt:DefaultPTZSpeed>"
         "<tt:DefaultPTZTimeout>PT10S</tt:DefaultPTZTimeout>"
         "<tt:PanTiltLimits><tt:Range><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace"
         "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange><tt:YRange><tt:Min>-1</tt:Min>"
         "<tt:Max>1</tt:Max></tt:YRange></tt:Range></tt:PanTiltLimits>"
         "<tt:ZoomLimits><tt:Range><tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace</tt:URI>"
         "<tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:Range></tt:ZoomLimits>"
         "</tt:PTZConfiguration>";
}

// An 8 x 8 grey JPEG picture: what every snapshot shows.
const char kSnapshotJpeg[] =
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43"
    "\x00\x08\x3e\x3e\x49\x3e\x49\x55\x55\x55\x55\x55\x55\x64\x5d\x64\x68\x68\x68\x64\x64\x64\x64\x68"
    "\x68\x68\x70\x70\x70\x83\x83\x83\x70\x70\x70\x68\x68\x70\x70\x7c\x7c\x83\x83\x8f\x93\x8f\x87\x87"
    "\x83\x87\x93\x93\x9b\x9b\x9b\xba\xba\xb2\xb2\xd9\xd9\xe0\xff\xff\xff\xff\xc4\x00\x4a\x00\x01\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc0\x00"
    "\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02"
    "\x11\x03\x11\x00\x3f\x00\x00\x0f\xff\xd9";

// GetSnapshotUri builds addresses from these two parts and Snapshot takes them apart again, so
// both follow a change made here.
const char kSnapshotPrefix[] = "/snapshot/";
const char kSnapshotSuffix[] = ".jpg";

}  // namespace

// Parses the stored envelope anew at each call and looks only inside Body, so a header element of
// the same name is not mistaken for an argument. Text that is not XML gives an empty string, as
// does a missing element.
std::string OnvifCall::Value(const std::string& localName) const {
  pugi::xml_document document;
  if (!document.load_string(envelope.c_str())) return std::string();
  return TextOf(FindLocal(document, "Body"), localName);
}

// Reads the first element of that name in Body; a missing element and a missing attribute both
// give an empty string. Useful for values that requests carry as attributes, such as the x and y
// of a velocity.
std::string OnvifCall::Attribute(const std::string& localName, const std::string& attribute) const {
  pugi::xml_document document;
  if (!document.load_string(envelope.c_str())) return std::string();
  return FindLocal(FindLocal(document, "Body"), localName).attribute(attribute.c_str()).value();
}

// True also for an element without text, where Value gives the same empty string as for a missing
// one.
bool OnvifCall::Has(const std::string& localName) const {
  pugi::xml_document document;
  if (!document.load_string(envelope.c_str())) return false;
  return !FindLocal(FindLocal(document, "Body"), localName).empty();
}

OnvifReply OnvifReply::Ok(std::string body) {
  OnvifReply reply;
  reply.body = std::move(body);
  return reply;
}

// The status also picks the SOAP code: 500 and above blames the receiver, lower ones the sender,
// so 400 gives s:Sender. The reason is escaped, but the subcode goes in as it is and has to be a
// plain qualified name whose prefix the envelope declares, such as ter:Action.
OnvifReply OnvifReply::Fault(int status, const std::string& subcode, const std::string& reason) {
  OnvifReply reply;
  reply.status = status;
  reply.body = "<s:Fault><s:Code><s:Value>" + std::string(status >= 500 ? "s:Receiver" : "s:Sender") +
               "</s:Value><s:Subcode><s:Value>" + subcode +
               "</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">" + XmlEscape(reason) +
               "</s:Text></s:Reason></s:Fault>";
  return reply;
}

// ------------------------------------------------------------- the device

FakeOnvifDevice::FakeOnvifDevice(bool tls) : server_(tls) {
  const std::pair<const char*, const char*> paths[] = {{"Device", "/onvif/device_service"},
                                                       {"Media", "/onvif/media_service"},
                                                       {"PTZ", "/onvif/ptz_service"},
                                                       {"Events", "/onvif/event_service"},
                                                       {"Recording", "/onvif/recording_service"},
                                                       {"Replay", "/onvif/replay_service"},
                                                       {"Search", "/onvif/search_service"}};
  // SetServicePath takes the mutex itself, so this loop and AddBuiltInOperations run without
  // holding it.
  for (const auto& p : paths) SetServicePath(p.first, p.second);
  // Device is left out here because ListedServices puts it in by itself. The list decides only
  // what is announced; an operation is found through its path, whether or not its service is
  // listed.
  services_ = {"Media", "PTZ", "Events", "Recording", "Replay", "Search"};
  interfaces_ = {Interface{"00:11:22:33:44:55", {"127.0.0.1"}, ""}};
  profiles_ = ProfilesOf({"source1", "source1"});
  streamingCapabilities_ = "RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"";
  // A login digest contains a time, so a client has to be able to read the device's clock before
  // it can log in.
  loginExempt_["GetSystemDateAndTime"] = true;
  AddBuiltInOperations();
  // Set after the state and the operations, which a request reads as soon as it gets here.
  server_.SetHandler([this](const HttpTestRequest& request) {
    // GET serves only snapshot pictures and never reaches Dispatch, so it is neither recorded as a
    // call nor checked for a login.
    if (request.method == "GET") return Snapshot(request.path);
    OnvifCall call;
    call.path = request.path;
    call.envelope = request.body;
    return ToHttp(Dispatch(call, &server_));
  });
}

FakeOnvifDevice::~FakeOnvifDevice() = default;

std::string FakeOnvifDevice::DeviceServiceUrl() const { return server_.Url("/onvif/device_service"); }

// A later handler for the same service and operation replaces the earlier one, which is how a test
// overrides a built-in answer. Handlers run without the mutex and may call the setters.
void FakeOnvifDevice::SetOperation(const std::string& service, const std::string& operation, Operation handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  operations_[{service, operation}] = std::move(handler);
}

void FakeOnvifDevice::SetServicePath(const std::string& service, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto old = servicePaths_.find(service);
  // The old path has to go from the reverse map, or requests to it would still find the service.
  // After Media moves to /m, /onvif/media_service belongs to no service and its operations are
  // answered as unknown.
  if (old != servicePaths_.end()) pathToService_.erase(old->second);
  servicePaths_[service] = path;
  pathToService_[path] = service;
}

HttpTestServer& FakeOnvifDevice::ServeOnOwnPort(const std::vector<std::string>& services, bool tls) {
  auto listener = std::make_unique<HttpTestServer>(tls);
  // The plain pointer is taken before the unique_ptr moves into listeners_. The server object
  // itself stays where it is, so the pointer in the handler and in ownServers_ holds for as long
  // as the device keeps the listener.
  HttpTestServer* const server = listener.get();
  server->SetHandler([this, server](const HttpTestRequest& request) {
    OnvifCall call;
    call.path = request.path;
    call.envelope = request.body;
    return ToHttp(Dispatch(call, server));
  });
  std::lock_guard<std::mutex> lock(mutex_);
  // From here on the main port refuses these services and their announced addresses carry the new
  // port. Naming a service in a second call moves it on to that listener; the earlier one stays
  // open.
  for (const std::string& service : services) ownServers_[service] = server;
  listeners_.push_back(std::move(listener));
  return *server;
}

const HttpTestServer& FakeOnvifDevice::ServerOf(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ServerOfLocked(service);
}

// For callers that already hold mutex_, where ServerOf would lock it a second time. A service
// without a port of its own, and so also an unknown one, belongs to the main server.
const HttpTestServer& FakeOnvifDevice::ServerOfLocked(const std::string& service) const {
  const auto own = ownServers_.find(service);
  return own == ownServers_.end() ? server_ : *own->second;
}

void FakeOnvifDevice::RequireLogin(const std::string& operation, bool required) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept the other way round, as an exemption: an operation that was never named has no entry,
  // reads as false and so needs the login once a user is set.
  loginExempt_[operation] = !required;
}

std::shared_ptr<HttpTestGate> FakeOnvifDevice::Hold(const std::string& service, const std::string& operation) {
  auto gate = std::make_shared<HttpTestGate>();
  std::lock_guard<std::mutex> lock(mutex_);
  // Gates queue up per operation and a call uses up one of them: after two Holds the first two
  // calls wait, each on its own gate, and the third is answered at once.
  holds_[{service, operation}].push_back(gate);
  return gate;
}

FakeOnvifDevice::Operation FakeOnvifDevice::Fails() {
  return [](const OnvifCall&) { return OnvifReply::Fault(500, "ter:Action", "failed on purpose"); };
}

// An empty user name switches the login check off, whatever RequireLogin said.
void FakeOnvifDevice::SetLogin(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  password_ = password;
}

// The offset is taken away from the real time, so a positive one puts the device behind: 3600
// makes it an hour slow. Both the reported time and the login check follow it, so a client that
// adjusts to the device's clock can still log in.
void FakeOnvifDevice::SetClockOffset(std::int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  clockOffset_ = seconds;
}

void FakeOnvifDevice::SetIdentity(const Identity& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  identity_ = identity;
}

void FakeOnvifDevice::SetServices(const std::vector<std::string>& services) {
  std::lock_guard<std::mutex> lock(mutex_);
  services_ = services;
}

void FakeOnvifDevice::SetAnnouncedHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  announcedHost_ = host;
}

void FakeOnvifDevice::SetInterfaces(const std::vector<Interface>& interfaces) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_ = interfaces;
}

void FakeOnvifDevice::SetProfiles(const std::vector<Profile>& profiles) {
  std::lock_guard<std::mutex> lock(mutex_);
  profiles_ = profiles;
}

void FakeOnvifDevice::SetStreamingCapabilities(const std::string& attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  streamingCapabilities_ = attributes;
}

// Names the profiles by position, counted from 1, and makes the repeated uses of a source its
// small streams. For a, a, b the result is profile1 at the default size, profile2 at 640 x 360 and
// profile3 at the default size again.
std::vector<FakeOnvifDevice::Profile> FakeOnvifDevice::ProfilesOf(const std::vector<std::string>& sourceTokens) {
  std::vector<Profile> profiles;
  for (std::size_t i = 0; i < sourceTokens.size(); ++i) {
    const std::string token = "profile" + std::to_string(i + 1);
    Profile profile;
    profile.token = token;
    profile.name = "Profile " + std::to_string(i + 1);
    profile.sourceToken = sourceTokens[i];
    profile.uri = "rtsp://127.0.0.1:554/" + token;
    // Searches only the tokens before this one; a search that ends at position i has found no
    // earlier use.
    const bool firstOfSource = std::find(sourceTokens.begin(), sourceTokens.begin() + static_cast<std::ptrdiff_t>(i),
                                         sourceTokens[i]) == sourceTokens.begin() + static_cast<std::ptrdiff_t>(i);
    if (!firstOfSource) {
      profile.width = 640;
      profile.height = 360;
      profile.bitrate = 512;
    }
    profiles.push_back(profile);
  }
  return profiles;
}

HttpTestReply FakeOnvifDevice::Snapshot(const std::string& path) const {
  const std::string prefix = kSnapshotPrefix;
  const std::string suffix = kSnapshotSuffix;
  // The strict comparison asks for at least one character of token and keeps the length below from
  // wrapping round. For /snapshot/profile1.jpg, 22 characters less 10 and 4 leave the 8 of
  // profile1.
  if (path.size() > prefix.size() + suffix.size() && utils::StartsWith(path, prefix) && utils::EndsWith(path, suffix)) {
    const std::string token = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Profile& p : profiles_) {
      if (p.token == token) {
        // The picture contains zero bytes, so its length must be given; the 1 taken off is the
        // literal's closing zero.
        return HttpTestReply::Text(200, std::string(kSnapshotJpeg, sizeof(kSnapshotJpeg) - 1), "image/jpeg");
      }
    }
  }
  return HttpTestReply::Text(404, "no snapshot at " + path);
}

std::vector<OnvifCall> FakeOnvifDevice::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeOnvifDevice::Operations() const {
  std::vector<std::string> names;
  // Calls returns a copy made under the mutex, so the loop itself needs no lock.
  for (const OnvifCall& call : Calls()) names.push_back(call.operation);
  return names;
}

void FakeOnvifDevice::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::string FakeOnvifDevice::Xaddr(const std::string& service) const {
  // The caller holds mutex_.
  const auto path = servicePaths_.find(service);
  // Only the host can be replaced by the test. Scheme and port stay those of the listener that
  // really serves the service, so an address with a foreign host still shows the right port.
  const std::string host = announcedHost_.empty() ? Host() : announcedHost_;
  const HttpTestServer& server = ServerOfLocked(service);
  return std::string(server.IsTls() ? "https" : "http") + "://" + host + ":" + std::to_string(server.Port()) +
         (path == servicePaths_.end() ? std::string("/") : path->second);
}

// Works in three steps: read the request without the lock, decide and record under it, answer
// without it again. The listener is the server the request came in on, which tells whether the
// service lives on that port.
OnvifReply FakeOnvifDevice::Dispatch(const OnvifCall& received, const HttpTestServer* listener) {
  OnvifCall call = received;
  pugi::xml_document document;
  // Returns ahead of the recording below, so text that is not XML does not show up in Calls.
  if (!document.load_string(call.envelope.c_str())) return OnvifReply::Fault(400, "ter:WellFormed", "not XML");
  const pugi::xml_node body = FindLocal(document, "Body");
  // In SOAP the operation is named by the first element inside Body. find_child with the type test
  // skips comments and white space; without a Body the name is empty and no handler matches.
  const pugi::xml_node operation =
      body.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
  call.operation = LocalName(operation.name());

  const pugi::xml_node token = FindLocal(FindLocal(document, "Header"), "UsernameToken");
  call.user = TextOf(token, "Username");
  std::string nonce;
  // The digest is made over the decoded nonce bytes, not over their Base64 text. A nonce that
  // cannot be decoded fails the login below instead of ending the request here.
  const bool nonceRead = utils::Base64Decode(TextOf(token, "Nonce"), &nonce);
  const std::string created = TextOf(token, "Created");

  Operation handler;
  std::shared_ptr<HttpTestGate> gate;
  bool loginNeeded = false;
  bool elsewhere = false;
  {
    // One lock covers the service, the login, the handler and the record, so a setter on another
    // thread takes effect for this call either as a whole or not at all. The handler is copied out
    // because it is run after the lock is gone.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto service = pathToService_.find(call.path);
    call.service = service == pathToService_.end() ? std::string() : service->second;
    // A path that belongs to no service gives an empty name, which counts as the main server's. It
    // therefore gets the unknown operation fault on the main port and the wrong port fault on a
    // separate listener.
    elsewhere = &ServerOfLocked(call.service) != listener;
    const std::int64_t deviceNow = NowSeconds() - clockOffset_;
    const std::int64_t createdAt = onvif_utils::impl::ParseUtcTime(created);
    // All parts have to hold: a token, a readable nonce, the set user, the digest and a Created
    // time near the device's clock. The result is stored in the call, so a test can see it even
    // for an operation that needs no login.
    call.authenticated = token && nonceRead && !user_.empty() && call.user == user_ &&
                         TextOf(token, "Password") == onvif_utils::impl::PasswordDigest(nonce, created, password_) &&
                         createdAt >= 0 && std::llabs(createdAt - deviceNow) <= kCreatedToleranceSeconds;
    // The lookup adds a false entry for an unknown name, so it changes the map and must stay under
    // the lock.
    loginNeeded = !user_.empty() && !loginExempt_[call.operation];
    const auto found = operations_.find({call.service, call.operation});
    if (found != operations_.end()) handler = found->second;
    auto& held = holds_[{call.service, call.operation}];
    if (!held.empty()) {
      // The gate is used up here, before it is known whether the call will succeed, so a refused
      // call takes one too.
      gate = held.front();
      held.erase(held.begin());
    }
    // Recorded before the answer is made, so a test can see a call that is still held at its gate,
    // and refused calls as well.
    calls_.push_back(call);
  }

  OnvifReply reply;
  // The order decides which fault a client sees: the wrong port comes first, then the login, then
  // the unknown operation. A client without a login that asks for an operation nobody handles is
  // therefore told that it is not authorized.
  if (elsewhere) {
    reply = OnvifReply::Fault(404, "ter:ActionNotSupported", "no service at " + call.path + " on this port");
  } else if (loginNeeded && !call.authenticated) {
    reply = OnvifReply::Fault(400, "ter:NotAuthorized", "Sender not authorized");
  } else if (!handler) {
    reply = OnvifReply::Fault(400, "ter:ActionNotSupported", "no such operation: " + call.operation);
  } else {
    reply = handler(call);
  }
  // Put on after the handler has run, so a held call's answer shows the state at the time of the
  // request, not of the opening. It replaces a gate the handler set itself; without a hold that
  // one stays.
  if (gate) reply.gate = gate;
  return reply;
}

// Registers the answers of a plain device. The handlers that read the state take the mutex
// themselves and build the whole body under it, so one answer does not mix old and new settings.
void FakeOnvifDevice::AddBuiltInOperations() {
  SetOperation("Device", "GetSystemDateAndTime", [this](const OnvifCall&) {
    std::int64_t now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now = NowSeconds() - clockOffset_;
    }
    const std::time_t t = static_cast<std::time_t>(now);
    // The fields come out in UTC, with the year counted from 1900 and the month from 0, hence the
    // additions below: March 2024 is 124 and 2.
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return OnvifReply::Ok(
        "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
        "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
        "<tt:UTCDateTime><tt:Time>" +
        Element("tt:Hour", std::to_string(utc.tm_hour)) + Element("tt:Minute", std::to_string(utc.tm_min)) +
        Element("tt:Second", std::to_string(utc.tm_sec)) + "</tt:Time><tt:Date>" +
        Element("tt:Year", std::to_string(utc.tm_year + 1900)) + Element("tt:Month", std::to_string(utc.tm_mon + 1)) +
        Element("tt:Day", std::to_string(utc.tm_mday)) +
        "</tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
  });

  SetOperation("Device", "GetDeviceInformation", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    return OnvifReply::Ok("<tds:GetDeviceInformationResponse>" + Element("tds:Manufacturer", identity_.manufacturer) +
                          Element("tds:Model", identity_.model) +
                          Element("tds:FirmwareVersion", identity_.firmwareVersion) +
                          Element("tds:SerialNumber", identity_.serialNumber) +
                          Element("tds:HardwareId", identity_.hardwareId) + "</tds:GetDeviceInformationResponse>");
  });

  SetOperation("Device", "GetCapabilities", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string top;
    std::string extension;
    for (const std::string& service : ListedServices()) {
      const ServiceKind kind = KindOf(service);
      // Only the Media entry has null fields; its flags are translated from the same attributes
      // that ServiceCapabilities writes, so GetCapabilities and GetServices agree after
      // SetStreamingCapabilities.
      const std::string fields =
          kind.capabilityFields ? std::string(kind.capabilityFields) : StreamingElements(streamingCapabilities_);
      const std::string entry =
          "<tt:" + service + ">" + Element("tt:XAddr", Xaddr(service)) + fields + "</tt:" + service + ">";
      (kind.topLevel ? top : extension) += entry;
    }
    // Joined on after the loop so that Extension comes last, and left out when it would be empty.
    if (!extension.empty()) top += "<tt:Extension>" + extension + "</tt:Extension>";
    return OnvifReply::Ok("<tds:GetCapabilitiesResponse><tds:Capabilities>" + top +
                          "</tds:Capabilities></tds:GetCapabilitiesResponse>");
  });

  SetOperation("Device", "GetServices", [this](const OnvifCall& call) {
    // Only the exact text true asks for the capabilities; a missing element, or 1, leaves them
    // out.
    const bool withCapabilities = call.Value("IncludeCapability") == "true";
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = "<tds:GetServicesResponse>";
    for (const std::string& service : ListedServices()) {
      const ServiceKind kind = KindOf(service);
      if (!kind.name) continue;  // no namespace to name it by
      body += "<tds:Service>" + Element("tds:Namespace", kind.ns) + Element("tds:XAddr", Xaddr(service));
      if (withCapabilities) body += "<tds:Capabilities>" + ServiceCapabilities(service) + "</tds:Capabilities>";
      body += "<tds:Version>" + Element("tt:Major", std::to_string(kind.major)) +
              Element("tt:Minor", std::to_string(kind.minor)) + "</tds:Version></tds:Service>";
    }
    return OnvifReply::Ok(body + "</tds:GetServicesResponse>");
  });

  SetOperation("Device", "GetNetworkInterfaces", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = "<tds:GetNetworkInterfacesResponse>";
    int index = 0;
    for (const Interface& i : interfaces_) {
      // Interfaces are named by their position, eth0 first, so reordering the list given to
      // SetInterfaces changes the tokens.
      body += "<tds:NetworkInterfaces token=\"eth" + std::to_string(index++) +
              "\"><tt:Enabled>true</tt:Enabled><tt:Info>" + Element("tt:HwAddress", i.hwAddress) +
              "</tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>";
      for (const std::string& address : i.ipv4Manual) {
        body += "<tt:Manual>" + Element("tt:Address", address) + "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual>";
      }
      if (!i.ipv4LinkLocal.empty()) {
        body += "<tt:LinkLocal>" + Element("tt:Address", i.ipv4LinkLocal) +
                "<tt:PrefixLength>16</tt:PrefixLength></tt:LinkLocal>";
      }
      body += "<tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4></tds:NetworkInterfaces>";
    }
    return OnvifReply::Ok(body + "</tds:GetNetworkInterfacesResponse>");
  });

  // PTZ moves answer at once; the calls (with their velocities) stay in the
  // record of calls.
  SetOperation("PTZ", "ContinuousMove",
               [](const OnvifCall&) { return OnvifReply::Ok("<tptz:ContinuousMoveResponse/>"); });
  SetOperation("PTZ", "Stop", [](const OnvifCall&) { return OnvifReply::Ok("<tptz:StopResponse/>"); });

  SetOperation("Media", "GetProfiles", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = "<trt:GetProfilesResponse>";
    // Profiles carry the PTZ configuration only while PTZ is among the announced services.
    // SetServices without it thus turns the device into a fixed camera here too, though the PTZ
    // operations would still answer.
    const bool ptz = std::find(services_.begin(), services_.end(), "PTZ") != services_.end();
    for (const Profile& p : profiles_) {
      body += "<trt:Profiles token=\"" + XmlEscape(p.token) + "\" fixed=\"true\">" + Element("tt:Name", p.name) +
              VideoSourceConfiguration("tt:VideoSourceConfiguration", profiles_, p.sourceToken) +
              VideoEncoderConfiguration("tt:VideoEncoderConfiguration", p) +
              (ptz ? PtzConfiguration(profiles_.size()) : std::string()) + "</trt:Profiles>";
    }
    return OnvifReply::Ok(body + "</trt:GetProfilesResponse>");
  });

  SetOperation("Media", "GetVideoSources", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = "<trt:GetVideoSourcesResponse>";
    for (const std::string& source : SourcesOf(profiles_)) {
      // SourcesOf lists only sources that a profile uses, which is what LargestOf needs. Without
      // profiles the loop does not run and the answer is an empty list.
      const Profile& largest = LargestOf(profiles_, source);
      body += "<trt:VideoSources token=\"" + XmlEscape(source) + "\">" +
              Element("tt:Framerate", std::to_string(largest.frameRate)) + "<tt:Resolution>" +
              Element("tt:Width", std::to_string(largest.width)) +
              Element("tt:Height", std::to_string(largest.height)) + "</tt:Resolution></trt:VideoSources>";
    }
    return OnvifReply::Ok(body + "</trt:GetVideoSourcesResponse>");
  });

  SetOperation("Media", "GetServiceCapabilities", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    return OnvifReply::Ok("<trt:GetServiceCapabilitiesResponse>" + ServiceCapabilities("Media") +
                          "</trt:GetServiceCapabilitiesResponse>");
  });

  // Makes the handlers of both URI operations, which differ only in the address and the name of
  // the response. The inner function copies the flag and the device pointer, so it outlives this
  // local variable.
  auto uriOperation = [this](bool snapshot) {
    return [this, snapshot](const OnvifCall& call) {
      const std::string token = call.Value("ProfileToken");
      const std::string protocol = call.Value("Protocol");
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Profile& p : profiles_) {
        if (p.token != token) continue;
        std::string uri;
        if (snapshot) {
          // Uses the main server even when Media has a port of its own, because only the main
          // server's handler answers GET. The Protocol of the request plays no part for a
          // snapshot.
          uri = server_.Url(kSnapshotPrefix + p.token + kSnapshotSuffix);
        } else if (protocol == "UDP" || protocol == "TCP" || protocol == "RTSP") {
          uri = p.uri;  // RTP set up over RTSP, whichever way it then flows
        } else if (protocol == "HTTP") {
          // RTSP tunnelled over HTTP, at the device's own web port.
          utils::Url rtsp;
          rtsp.Parse(p.uri, true);
          uri = utils::BuildUrl(server_.IsTls() ? "https" : "http", std::string(), rtsp.Host(),
                                std::to_string(server_.Port()), rtsp.Path(), rtsp.Query(), std::string());
        } else {
          // Reached only for a known profile, also when Protocol is missing; an unknown token gets
          // the fault after the loop instead.
          return OnvifReply::Fault(400, "ter:InvalidArgVal", "no stream over \"" + protocol + "\"");
        }
        const std::string name = snapshot ? "GetSnapshotUriResponse" : "GetStreamUriResponse";
        return OnvifReply::Ok("<trt:" + name + "><trt:MediaUri>" + Element("tt:Uri", uri) +
                              Element("tt:InvalidAfterConnect", p.invalidAfterConnect ? "true" : "false") +
                              Element("tt:InvalidAfterReboot", p.invalidAfterReboot ? "true" : "false") +
                              Element("tt:Timeout", p.timeout) + "</trt:MediaUri></trt:" + name + ">");
      }
      return OnvifReply::Fault(400, "ter:InvalidArgVal", "no profile " + token);
    };
  };
  SetOperation("Media", "GetStreamUri", uriOperation(false));
  SetOperation("Media", "GetSnapshotUri", uriOperation(true));

  SetOperation("Media", "GetVideoSourceConfigurations", [this](const OnvifCall&) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = "<trt:GetVideoSourceConfigurationsResponse>";
    for (const std::string& source : SourcesOf(profiles_)) {
      body += VideoSourceConfiguration("trt:Configurations", profiles_, source);
    }
    return OnvifReply::Ok(body + "</trt:GetVideoSourceConfigurationsResponse>");
  });
}

std::vector<std::string> FakeOnvifDevice::ListedServices() const {
  // The caller holds mutex_.
  std::vector<std::string> services = services_;
  // Taking Device out and putting it back in lists it exactly once, whether or not the test named
  // it.
  services.erase(std::remove(services.begin(), services.end(), "Device"), services.end());
  services.insert(services.begin(), "Device");
  // A stable sort keeps unlisted services, which share one sort key, in the order the test gave.
  // Media, Foo, Events comes out as Device, Events, Media, Foo.
  std::stable_sort(services.begin(), services.end(),
                   [](const std::string& a, const std::string& b) { return OrderOf(a) < OrderOf(b); });
  return services;
}

std::string FakeOnvifDevice::ServiceCapabilities(const std::string& service) const {
  // The caller holds mutex_.
  const ServiceKind kind = KindOf(service);
  const std::string prefix = kind.prefix;
  // Declares the service's own prefix on the element, since the envelope does not know all of
  // them; timg for Imaging is one it lacks. The tag is left open so that each branch below can add
  // attributes or children.
  const std::string open = "<" + prefix + ":Capabilities xmlns:" + prefix + "=\"" + kind.ns + "\"";
  if (service == "Device") {
    return open +
           "><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\"/>"
           "<tds:Security UsernameToken=\"true\" HttpDigest=\"false\"/><tds:System DiscoveryResolve=\"false\""
           " DiscoveryBye=\"false\" SystemLogging=\"false\"/></tds:Capabilities>";
  }
  if (service == "Media") {
    return open +
           " SnapshotUri=\"true\"><trt:ProfileCapabilities MaximumNumberOfProfiles=\"8\"/>"
           "<trt:StreamingCapabilities " +
           streamingCapabilities_ + "/></trt:Capabilities>";
  }
  if (service == "Events") {
    return open +
           " WSSubscriptionPolicySupport=\"false\" WSPullPointSupport=\"true\""
           " WSPausableSubscriptionManagerInterfaceSupport=\"false\" MaxPullPoints=\"8\"/>";
  }
  return open + "/>";
}

// ------------------------------------------------------ WS-Discovery responder

FakeWsDiscoveryResponder::FakeWsDiscoveryResponder() {
  // The eventfd is there only to wake the thread: Run polls it beside the socket, so it can sleep
  // without a time limit and still be ended.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  if (fd_ < 0 || wake_ < 0) throw std::runtime_error("FakeWsDiscoveryResponder: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port in the address is 0, which lets the system choose a free one, so several responders
  // can run side by side. getsockname then tells which port it was, for LoopbackProbe to aim at.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("FakeWsDiscoveryResponder: bind failed");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Run uses both descriptors from its first step.
  thread_ = std::thread([this] { Run(); });
}

FakeWsDiscoveryResponder::~FakeWsDiscoveryResponder() {
  const std::uint64_t one = 1;
  // The thread has to have ended before the descriptors are closed, as it may be polling or
  // sending on them. If the wake-up cannot be written, join would wait for ever, so the program is
  // stopped instead.
  if (::write(wake_, &one, sizeof(one)) < 0) std::abort();
  thread_.join();
  ::close(fd_);
  ::close(wake_);
}

// Sends the probe straight to this responder on the loopback, so a test gets no answers from real
// devices on the network.
discovery::ProbeSettings FakeWsDiscoveryResponder::LoopbackProbe(std::int32_t listenTimeMs) const {
  discovery::ProbeSettings settings;
  settings.targetAddress = "127.0.0.1";
  settings.targetPort = port_;
  settings.listenTimeMs = listenTimeMs;
  return settings;
}

void FakeWsDiscoveryResponder::SetMatches(const std::vector<Match>& matches) {
  std::lock_guard<std::mutex> lock(mutex_);
  matches_ = matches;
}

std::vector<std::string> FakeWsDiscoveryResponder::Probes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return probes_;
}

FakeWsDiscoveryResponder::Match FakeWsDiscoveryResponder::MatchOf(const FakeOnvifDevice& device,
                                                                  const std::string& name, bool recorder) {
  Match match;
  match.types = recorder ? "tds:Device dn:NetworkVideoRecorder" : "tds:Device dn:NetworkVideoTransmitter";
  // Scopes are a list separated by spaces, so a name with a space must be escaped or it would
  // split in two.
  match.scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/" + utils::UrlEscape(name) +
                 " onvif://www.onvif.org/hardware/Cam100";
  match.xaddrs = device.DeviceServiceUrl();
  // Made from the port, so devices that run at the same time differ and one device keeps its
  // endpoint from probe to probe.
  match.endpoint = EndpointOf(device.Port());
  return match;
}

void FakeWsDiscoveryResponder::Run() {
  // Larger than the biggest UDP datagram, so a probe is not cut short. The buffer is used again
  // for each one, which is why only the n bytes received are copied out.
  std::string datagram(65536, '\0');
  for (;;) {
    pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // An interrupted poll simply starts over.
    if (::poll(waiting, 2, -1) < 0) continue;
    // Looked at before the socket, so the end of the responder goes ahead of probes that are still
    // waiting.
    if (waiting[1].revents) return;
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t n = ::recvfrom(fd_, &datagram[0], datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n <= 0) continue;
    const std::string probe = datagram.substr(0, static_cast<std::size_t>(n));
    pugi::xml_document document;
    document.load_string(probe.c_str());
    // Goes back in RelatesTo, by which a client can tell the answers to its own probe from others.
    const std::string messageId = TextOf(document, "MessageID");
    std::vector<Match> matches;
    {
      // The matches are copied so that the sending below runs without the lock. The probe is
      // recorded first, so a client that has an answer will also find its probe in Probes.
      std::lock_guard<std::mutex> lock(mutex_);
      probes_.push_back(probe);
      matches = matches_;
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const Match& match = matches[i];
      // Counts on over all probes and is lifted by 0x10000 for the message ID: answer 1 ends in
      // 000000010001. That keeps message IDs apart from endpoints made of a port, which is at most
      // 0xffff.
      const std::uint64_t number = ++answers_;
      // Each match goes out as a datagram of its own, as if separate devices had answered. A match
      // without an endpoint gets one from its position, so the first ends in 000000000001 and
      // stays the same at every probe.
      const std::string answer =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
          " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
          " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
          " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
          " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><SOAP-ENV:Header>" +
          Element("wsa:MessageID", EndpointOf(0x10000 + number)) + Element("wsa:RelatesTo", messageId) +
          "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
          "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
          "<wsd:AppSequence InstanceId=\"1\" MessageNumber=\"" +
          std::to_string(number) +
          "\"/></SOAP-ENV:Header><SOAP-ENV:Body><wsd:ProbeMatches><wsd:ProbeMatch><wsa:EndpointReference>" +
          Element("wsa:Address", match.endpoint.empty() ? EndpointOf(i + 1) : match.endpoint) +
          "</wsa:EndpointReference>" + Element("wsd:Types", match.types) + Element("wsd:Scopes", match.scopes) +
          Element("wsd:XAddrs", match.xaddrs) +
          "<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:ProbeMatch></wsd:ProbeMatches></SOAP-ENV:Body>"
          "</SOAP-ENV:Envelope>";
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }
}

}  // namespace test_support
