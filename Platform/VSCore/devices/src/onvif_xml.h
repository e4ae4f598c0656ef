// XML helpers shared by the request builders and the answer parsers. Elements
// are matched by their local names, so any namespace prefix a device chooses
// reads the same.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace onvif_utils {
namespace impl {

// False when the text is not well-formed XML.
bool LoadXml(pugi::xml_document& document, const std::string& text);

bool HasLocalName(const pugi::xml_node& node, const char* localName);
// The first child element of that local name; empty when there is none.
pugi::xml_node Child(const pugi::xml_node& parent, const char* localName);
// The first element of that local name below the node, depth first.
pugi::xml_node Descendant(const pugi::xml_node& parent, const char* localName);
// The trimmed text of the first child element of that local name.
std::string ChildText(const pugi::xml_node& parent, const char* localName);
// The attribute of that local name; empty when there is none.
pugi::xml_attribute Attribute(const pugi::xml_node& node, const char* localName);
// xs:boolean: "true"/"1" and "false"/"0"; anything else gives the fallback.
bool ParseXmlBool(const std::string& text, bool fallback);
// A random (version 4) UUID in its 36-character text form; throws
// std::runtime_error when no random bytes can be had.
std::string RandomUuid();
// Seconds since 1970 of a UTC date and time; -1 when a field is out of range.
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace impl
}  // namespace onvif_utils
