// The value lists of the schema's simple types: fixtures loaded into a table
// of the test's own, the shipped schema, and the table the program builds
// from the schema next to it.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "events/OnvifSchemaTypes.h"
#include "log_capture.h"
#include "test_paths.h"

namespace {

using trovix::LoadOnvifSchemaTypes;
using trovix::OnvifSchemaTypeTable;
using Values = std::vector<std::string>;

OnvifSchemaTypeTable Load(const std::string& path) {
  OnvifSchemaTypeTable table;
  LoadOnvifSchemaTypes(table, QString::fromStdString(path));
  return table;
}

const Values kBoolean{"true", "false"};

TEST(OnvifSchemaTypes, WithoutTheFileOnlyBooleanIsKnownAndTheErrorNamesThePath) {
  test_support::TempDir dir;
  const std::string path = dir.File("onvif_schema_ver10.xsd");
  test_support::LogCapture log;
  const OnvifSchemaTypeTable table = Load(path);
  EXPECT_EQ(table, (OnvifSchemaTypeTable{{"boolean", kBoolean}}));

  const auto records = log.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].severity, 16u);
  EXPECT_EQ(records[0].channel, "trovix");
  EXPECT_EQ(records[0].message,
            "Couldn't parse xml file \"onvif_schema_ver10.xsd\"cannot open configuration file: `" + path + "`");
}

TEST(OnvifSchemaTypes, EveryShapeOfSimpleType) {
  test_support::LogCapture log;
  const OnvifSchemaTypeTable table = Load(test_support::DataPath("events/simple_types.xsd"));
  const OnvifSchemaTypeTable expected{
      // Seeded before the file is read; the file's "boolean" does not replace it.
      {"boolean", kBoolean},
      // Duplicates kept in file order; the second "Colour" of the file is dropped.
      {"Colour", {"red", "green", "red", "blue"}},
      // A type without a name.
      {"", {"anonymous"}},
      // Elements without a namespace prefix.
      {"Plain", {"one", "two"}},
      // A nested type ends the outer one at its own end: what came before counts.
      {"Outer", {"before", "inside"}},
  };
  // Absent: a length limit only ("ShortText"), a list ("Names"), a name whose
  // first occurrence has no values ("LaterWithValues"), the nested "Inner".
  EXPECT_EQ(table, expected);
  EXPECT_TRUE(log.Records().empty());
}

TEST(OnvifSchemaTypes, MalformedXmlKeepsTheTypesCompletedBeforeTheFault) {
  const OnvifSchemaTypeTable table = Load(test_support::DataPath("events/malformed.xsd"));
  EXPECT_EQ(table, (OnvifSchemaTypeTable{{"boolean", kBoolean}, {"Complete", {"whole"}}}));
}

TEST(OnvifSchemaTypes, TheShippedSchemaOffersTheEventStates) {
  const OnvifSchemaTypeTable expected{
      {"boolean", kBoolean},
      {"DigitalIdleState", {"closed", "open"}},
      {"PropertyOperation", {"Initialized", "Deleted", "Changed"}},
      {"RelayIdleState", {"closed", "open"}},
      {"RelayLogicalState", {"active", "inactive"}},
  };
  EXPECT_EQ(Load(TROVIX_SHIPPED_SCHEMA), expected);
  // The build puts it into "Resources" next to this program, from which the
  // program's table is built.
  EXPECT_EQ(trovix::GetOnvifSchemaTypeTable(), expected);
}

}  // namespace
