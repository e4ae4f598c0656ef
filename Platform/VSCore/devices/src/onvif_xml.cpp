/*
 * Escapes text for XML and reads pugixml trees by local name, whatever prefix a device uses. The
 * lookups return empty nodes or attributes when nothing matches and accept empty ones as input, so
 * callers can chain them and test only the final value. Random UUIDs and xs:boolean parsing are
 * here as well.
 */
#include "onvif_xml.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/openssl_api.h"
#include "platform/vscore/utils/strings.h"

namespace onvif_utils {
namespace impl {

// Escape a value exactly once: a second pass would turn "&amp;" into "&amp;amp;".
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// load_buffer copies the text, so the document may outlive it. Nodes found in the document do not
// outlive the document.
bool LoadXml(pugi::xml_document& document, const std::string& text) {
  // No entity or DOCTYPE expansion: pugixml never fetches or expands external
  // definitions, so a device cannot make the parser read files or grow.
  return document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

bool HasLocalName(const pugi::xml_node& node, const char* localName) {
  // Text, comments and empty nodes have no element name to compare.
  if (node.type() != pugi::node_element) return false;
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, localName) == 0;
}

pugi::xml_node Child(const pugi::xml_node& parent, const char* localName) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (HasLocalName(child, localName)) return child;
  }
  return pugi::xml_node();
}

// The search covers what lies below the parent, not the parent itself.
pugi::xml_node Descendant(const pugi::xml_node& parent, const char* localName) {
  return parent.find_node([localName](const pugi::xml_node& n) { return HasLocalName(n, localName); });
}

// A missing child and an empty one both give an empty string.
std::string ChildText(const pugi::xml_node& parent, const char* localName) {
  return utils::TrimString(Child(parent, localName).child_value());
}

pugi::xml_attribute Attribute(const pugi::xml_node& node, const char* localName) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (parser::cutPrefix(a.name()) == localName) return a;
  }
  return pugi::xml_attribute();
}

std::string RandomUuid() {
  unsigned char b[16];
  if (utils::impl::OpenSsl().RAND_bytes(b, sizeof(b)) != 1) throw std::runtime_error("no random bytes for a UUID");
  // The top four bits of byte 6 become the version, 4, and the top two bits of byte 8 the variant,
  // binary 10: 0xff turns into 0x4f and 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 dashes and the terminator.
  char text[37];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

bool ParseXmlBool(const std::string& text, bool fallback) {
  const std::string value = utils::TrimString(text);
  // Case matters: "TRUE" gives the fallback.
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return fallback;
}

namespace parser {

std::string cutPrefix(const std::string& name) {
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace parser
}  // namespace impl
}  // namespace onvif_utils
