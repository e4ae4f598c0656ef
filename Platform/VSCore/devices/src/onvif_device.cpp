/*
 * Builds the SOAP requests of the ONVIF device service and reads its answers. The request
 * functions pair an action with a body and hand both to OnvifRequest, with a login where one is
 * given. The parser functions take the raw answer text, load it and look elements up by local
 * name, so the prefixes a device chooses do not matter. Nothing is kept between calls; an unusable
 * answer shows as -1, false or an empty map, depending on the function.
 */
#include "platform/vscore/devices/onvif_device.h"

#include "onvif_xml.h"
#include "platform/vscore/utils/strings.h"

namespace onvif_utils {
namespace {

constexpr const char* kDeviceNamespace = "http://www.onvif.org/ver10/device/wsdl";

// A device service request without arguments, or with the given content.
std::string DeviceBody(const std::string& operation, const std::string& content = std::string()) {
  // The tds prefix is declared on the operation element itself, so content may use it without
  // declaring it again, as GetCapabilities does.
  const std::string open = "<tds:" + operation + " xmlns:tds=\"" + kDeviceNamespace + "\"";
  if (content.empty()) return open + "/>";
  return open + ">" + content + "</tds:" + operation + ">";
}

std::string DeviceAction(const std::string& operation) { return std::string(kDeviceNamespace) + "/" + operation; }

OnvifRequest DeviceRequest(const std::string& operation, const UserData& login,
                           const std::string& content = std::string()) {
  return OnvifRequest(DeviceAction(operation), DeviceBody(operation, content), login);
}

// Returns -1 when the text is missing or not a number, a value that no month, day, hour, minute or
// second can have.
int ChildInt(const pugi::xml_node& parent, const char* localName) {
  int value = -1;
  if (!utils::StringToInt(impl::ChildText(parent, localName), &value)) return -1;
  return value;
}

// Every address element directly under the named children of a config node.
void CollectAddresses(const pugi::xml_node& config, const char* localName, std::vector<std::string>& out) {
  for (pugi::xml_node entry = config.first_child(); entry; entry = entry.next_sibling()) {
    if (!impl::HasLocalName(entry, localName)) continue;
    const std::string address = impl::ChildText(entry, "Address");
    // Appends without clearing, so several calls can fill one list. Entries without an address
    // leave no empty string behind.
    if (!address.empty()) out.push_back(address);
  }
}

// How deep capability extensions are followed. Devices nest a few levels;
// the bound keeps a hostile answer from running the stack out.
constexpr int kMaxExtensionDepth = 32;

// Capability elements with an XAddr, the extensions' nested ones included
// down to kMaxExtensionDepth.
void CollectServices(const pugi::xml_node& parent, std::map<std::string, std::string>& services, int depth = 0) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    const std::string name = impl::parser::cutPrefix(node.name());
    // An Extension is a container, not a service: its children go into the same flat map under
    // their own names.
    if (name == "Extension") {
      // The top call has depth 0, so 32 nested extensions are entered and the content of a 33rd is
      // ignored.
      if (depth < kMaxExtensionDepth) CollectServices(node, services, depth + 1);
      continue;
    }
    const std::string address = impl::ChildText(node, "XAddr");
    // emplace keeps the first address found for a name. A service listed again later, for example
    // inside an extension, does not replace it.
    if (!address.empty()) services.emplace(name, address);
  }
}

}  // namespace

namespace request {

// Carries no login: ONVIF allows the clock to be read without authentication.
OnvifRequest GetSystemDateAndTime() {
  return OnvifRequest(DeviceAction("GetSystemDateAndTime"), DeviceBody("GetSystemDateAndTime"));
}

OnvifRequest GetSystemDateAndTime(const UserData& login) { return DeviceRequest("GetSystemDateAndTime", login); }

OnvifRequest GetDeviceInformation(const UserData& login) { return DeviceRequest("GetDeviceInformation", login); }

// Category All asks for every service in one answer, which GetCapabilitiesResponseServices then
// turns into a map.
OnvifRequest GetCapabilities(const UserData& login) {
  return DeviceRequest("GetCapabilities", login, "<tds:Category>All</tds:Category>");
}

OnvifRequest GetNetworkInterfaces(const UserData& login) { return DeviceRequest("GetNetworkInterfaces", login); }

}  // namespace request

namespace parser {

// Gives the device's clock in seconds, or -1 if the answer is not XML or lacks the UTC date or
// time. Only UTCDateTime is read, so a device that reports just its local time also gives -1.
std::int64_t GetSystemDateAndTimeResponse(const std::string& answer) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return -1;
  const pugi::xml_node utc = impl::Descendant(impl::Descendant(document, "SystemDateAndTime"), "UTCDateTime");
  const pugi::xml_node date = impl::Child(utc, "Date");
  const pugi::xml_node time = impl::Child(utc, "Time");
  if (!date || !time) return -1;
  return impl::UtcSeconds(ChildInt(date, "Year"), ChildInt(date, "Month"), ChildInt(date, "Day"),
                          ChildInt(time, "Hour"), ChildInt(time, "Minute"), ChildInt(time, "Second"));
}

// On false, data is untouched. On true all five fields are overwritten, so nothing from an earlier
// device remains in them.
bool GetDeviceInformationResponse(const std::string& answer, DeviceData& data) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return false;
  const pugi::xml_node response = impl::Descendant(document, "GetDeviceInformationResponse");
  // A SOAP fault is well-formed XML too; the missing response element is what tells it apart.
  if (!response) return false;
  data.manufacturer = impl::ChildText(response, "Manufacturer");
  data.model = impl::ChildText(response, "Model");
  data.firmwareVersion = impl::ChildText(response, "FirmwareVersion");
  data.serialNumber = impl::ChildText(response, "SerialNumber");
  data.hardwareId = impl::ChildText(response, "HardwareId");
  return true;
}

// Maps a service's local name to its address: an element tt:Media with an XAddr becomes the key
// "Media". An empty map stands both for an unusable answer and for one that names no service.
std::map<std::string, std::string> GetCapabilitiesResponseServices(const std::string& answer) {
  std::map<std::string, std::string> services;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return services;
  CollectServices(impl::Descendant(impl::Descendant(document, "GetCapabilitiesResponse"), "Capabilities"), services);
  return services;
}

bool GetNetworkInterfacesResponse(const std::string& answer, std::vector<NetworkInterfaceConfig>& interfaces) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return false;
  const pugi::xml_node response = impl::Descendant(document, "GetNetworkInterfacesResponse");
  if (!response) return false;
  // Cleared only once the response element is found, so a failed call leaves the caller's list as
  // it was. True with an empty list means that the device reported no interfaces.
  interfaces.clear();
  for (pugi::xml_node node = response.first_child(); node; node = node.next_sibling()) {
    if (!impl::HasLocalName(node, "NetworkInterfaces")) continue;
    NetworkInterfaceConfig config;
    config.hwAddress = impl::ChildText(impl::Child(node, "Info"), "HwAddress");
    const pugi::xml_node ipv4 = impl::Child(impl::Child(node, "IPv4"), "Config");
    // This field takes only the IPv4 link-local address; manual and DHCP addresses go into the
    // lists below.
    config.address = impl::ChildText(impl::Child(ipv4, "LinkLocal"), "Address");
    CollectAddresses(ipv4, "Manual", config.ipv4Manual);
    CollectAddresses(ipv4, "FromDHCP", config.ipv4FromDhcp);
    const pugi::xml_node ipv6 = impl::Child(impl::Child(node, "IPv6"), "Config");
    CollectAddresses(ipv6, "Manual", config.ipv6Manual);
    // Addresses from DHCP, router advertisement and link-local configuration share one list, in
    // this order. Afterwards the source of an entry can no longer be told.
    CollectAddresses(ipv6, "FromDHCP", config.ipv6Automatic);
    CollectAddresses(ipv6, "FromRA", config.ipv6Automatic);
    CollectAddresses(ipv6, "LinkLocal", config.ipv6Automatic);
    interfaces.push_back(std::move(config));
  }
  return true;
}

}  // namespace parser
}  // namespace onvif_utils
