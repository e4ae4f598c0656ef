/*
 * Builds the SOAP requests that start and stop a camera's pan, tilt and zoom. The functions in
 * request assemble XML from their arguments and hand it to PtzRequest, which wraps it in the
 * operation element and adds the login; sending is left to the caller.
 */
#include "platform/vscore/devices/onvif_ptz.h"

#include <locale>
#include <sstream>

namespace onvif_utils {
namespace ptz {
namespace {

constexpr const char* kPtzNamespace = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char* kSchemaNamespace = "http://www.onvif.org/ver10/schema";

// content is inserted unescaped and may use both the tptz and tt prefixes, which are declared on
// the operation element.
OnvifRequest PtzRequest(const std::string& operation, const UserData& login, const std::string& content) {
  const std::string body = "<tptz:" + operation + " xmlns:tptz=\"" + kPtzNamespace + "\" xmlns:tt=\"" +
                           kSchemaNamespace + "\">" + content + "</tptz:" + operation + ">";
  return OnvifRequest(std::string(kPtzNamespace) + "/" + operation, body, login);
}

std::string ProfileTokenElement(const std::string& profileToken) {
  return "<tptz:ProfileToken>" + impl::XmlEscape(profileToken) + "</tptz:ProfileToken>";
}

// xs:float in the C locale, whatever the process's locale.
std::string Float(float value) {
  std::ostringstream out;
  // Under a locale with a decimal comma, 0.5 would come out as "0,5", which is not an xs:float.
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

}  // namespace

namespace request {

OnvifRequest ContinuousMove(const UserData& login, const std::string& profileToken, const Velocity& velocity) {
  // An axis group whose flag is off is left out altogether, which differs from sending it with
  // speed 0.
  std::string speed;
  if (velocity.hasPanTilt) {
    speed += "<tt:PanTilt x=\"" + Float(velocity.pan) + "\" y=\"" + Float(velocity.tilt) + "\"/>";
  }
  if (velocity.hasZoom) speed += "<tt:Zoom x=\"" + Float(velocity.zoom) + "\"/>";
  return PtzRequest("ContinuousMove", login,
                    ProfileTokenElement(profileToken) + "<tptz:Velocity>" + speed + "</tptz:Velocity>");
}

OnvifRequest Stop(const UserData& login, const std::string& profileToken, bool panTilt, bool zoom) {
  // Both flags are written even when false, so nothing rests on what a device assumes for a
  // missing one.
  return PtzRequest("Stop", login,
                    ProfileTokenElement(profileToken) + "<tptz:PanTilt>" + (panTilt ? "true" : "false") +
                        "</tptz:PanTilt><tptz:Zoom>" + (zoom ? "true" : "false") + "</tptz:Zoom>");
}

}  // namespace request
}  // namespace ptz
}  // namespace onvif_utils
