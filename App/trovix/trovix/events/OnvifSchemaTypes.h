// The XML Schema simple types whose values are a fixed list: the event
// settings dialog offers such a data item's values in a drop-down list and
// lets the user type any other value.
//
//   const auto& types = GetOnvifSchemaTypeTable();
//   auto found = types.find("RelayLogicalState");   // "active", "inactive"
#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace trovix {

// Type name (compared byte-wise) to its enumeration values in file order.
using OnvifSchemaTypeTable = std::map<std::string, std::vector<std::string>>;

// The schema file the program reads: "Resources/onvif_schema_ver10.xsd"
// next to the executable.
QString OnvifSchemaFilePath();

// Fills the table from the schema file at the path: "boolean" ("true",
// "false") first, whatever the file says; then every simple type of the file
// with at least one enumeration value, the first occurrence of a name
// winning. A file that cannot be read leaves "boolean" alone and logs an
// error; malformed XML keeps the types completed before the fault. Reports
// nothing to the caller.
void LoadOnvifSchemaTypes(OnvifSchemaTypeTable& table, const QString& path);
// The same with the program's schema file.
void LoadOnvifSchemaTypes(OnvifSchemaTypeTable& table);

// The process-wide table, built from the program's schema file on the first
// call, which a program with an application object makes as soon as its
// event loop first runs; never changed afterwards.
const OnvifSchemaTypeTable& GetOnvifSchemaTypeTable();

}  // namespace trovix
