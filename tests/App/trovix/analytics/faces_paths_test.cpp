// The faces module's places on this machine, against a temporary home and
// temporary files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "analytics/FacesModulePaths.h"
#include "env_guard.h"
#include "json_text.h"

namespace {

using test_support::ParseJson;

// GoogleTest builds a new fixture for each test, so files made by one test are not seen by
// another. HOME points at "home" under the temporary root, a directory that no test here creates.
class FacesModulePaths : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no path is built from an invalid root.
  void SetUp() override { ASSERT_TRUE(root_.isValid()); }

  QString Path(const QString& name) const { return root_.path() + QLatin1Char('/') + name; }
  // Opening for writing creates an empty file, which the QFile destructor closes. The parent
  // directory must exist already. EXPECT is used because ASSERT needs a function that returns
  // void.
  QString MakeFile(const QString& name) const {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  QString MakeDir(const QString& name) const {
    EXPECT_TRUE(QDir(root_.path()).mkpath(name));
    return Path(name);
  }
  // This just builds the path and makes nothing on disk.
  QString DataDir() const { return Path(QStringLiteral("home/.KorvaneServer")); }

  QTemporaryDir root_;
  // Declared after root_ because its initialiser reads root_.path(), and members are built in
  // declaration order.
  test_support::EnvGuard home_{"HOME", QString(root_.path() + QStringLiteral("/home")).toStdString()};
};

TEST_F(FacesModulePaths, Defaults) {
  EXPECT_EQ(trovix::DefaultFacesdkConfigPath(), QStringLiteral("/etc/facesdk.ini"));
  EXPECT_EQ(trovix::DefaultOutputDirectory(), DataDir());
  // This replaces the fixture's HOME after the call above has already used it, so a home
  // remembered from that call would fail the next check.
  test_support::EnvGuard home("HOME", std::string("/home/u"));
  EXPECT_EQ(trovix::DefaultFaceDatabasePath(), QStringLiteral("/home/u/.KorvaneServer/automatic-face-database.db"));
}

TEST_F(FacesModulePaths, SdkConfigurationFile) {
  const QString sdk = MakeDir(QStringLiteral("opt/sdk"));
  const QString custom = sdk + QStringLiteral("/custom.ini");
  // The order of the rows matters, since they share one temporary root. "Both missing" has to run
  // before the row that creates facesdk.ini beside the same path. The file mine.ini exists from
  // the moment the table is built.
  const struct {
    const char* name;
    QString configured;
    QString beside;  // "facesdk.ini" made beside it first, when not empty
    QString expected;
  } cases[] = {
      {"empty", QString(), QString(), QStringLiteral("/etc/facesdk.ini")},
      {"the default, whether it exists or not", QStringLiteral("/etc/facesdk.ini"), QString(),
       QStringLiteral("/etc/facesdk.ini")},
      {"missing, both missing", custom, QString(), QStringLiteral("/etc/facesdk.ini")},
      {"missing, facesdk.ini beside it", custom, QStringLiteral("opt/sdk/facesdk.ini"),
       sdk + QStringLiteral("/facesdk.ini")},
      {"an existing directory", sdk, QString(), sdk},
      {"an existing file", MakeFile(QStringLiteral("opt/sdk/mine.ini")), QString(), sdk + QStringLiteral("/mine.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.beside.isEmpty()) MakeFile(c.beside);
    EXPECT_EQ(trovix::ResolveFacesdkConfigPath(c.configured), c.expected);
  }
}

TEST_F(FacesModulePaths, OutputDirectory) {
  const QString existing = MakeDir(QStringLiteral("faces"));
  EXPECT_EQ(trovix::ResolveOutputDirectory(existing), existing);
  EXPECT_EQ(trovix::ResolveOutputDirectory(Path(QStringLiteral("missing"))), DataDir());
  EXPECT_EQ(trovix::ResolveOutputDirectory(MakeFile(QStringLiteral("a-file"))), DataDir());
  EXPECT_EQ(trovix::ResolveOutputDirectory(QString()), DataDir());
  // Getting the default back although it does not exist shows that the fallback does not depend on
  // the directory being there.
  EXPECT_EQ(trovix::ResolveOutputDirectory(DataDir()), DataDir());  // the default, not made yet
}

TEST_F(FacesModulePaths, FixRewritesBothPlacesAndKeepsTheRest) {
  const QString existing = MakeDir(QStringLiteral("faces"));
  const std::string data = DataDir().toStdString();
  // The data path is spliced into JSON text, and the parsed values are compared, so the order of
  // members in these strings does not matter.
  const struct {
    const char* name;
    std::string module;
    std::string expected;
  } cases[] = {
      {"only enabled", R"({"enabled": true})",
       R"({"enabled": true, "output_directory": ")" + data + R"(", "tevian_facesdk_config": "/etc/facesdk.ini"})"},
      {"places of another machine", R"({"output_directory": "/nowhere/out", "tevian_facesdk_config": "/nowhere/sdk.ini",
                                         "local_face_matching": {"auto_matching": {"enabled": true}}})",
       R"({"output_directory": ")" + data +
           R"(", "tevian_facesdk_config": "/etc/facesdk.ini", "local_face_matching": {"auto_matching": {"enabled": true}}})"},
      {"places that exist here", R"({"output_directory": ")" + existing.toStdString() + R"("})",
       R"({"output_directory": ")" + existing.toStdString() + R"(", "tevian_facesdk_config": "/etc/facesdk.ini"})"},
      {"places that are no text", R"({"output_directory": 5, "tevian_facesdk_config": {"path": "/x"}})",
       R"({"output_directory": ")" + data + R"(", "tevian_facesdk_config": "/etc/facesdk.ini"})"},
      {"null stays null", "null", "null"},
      {"no object stays as it is", "[1]", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value module = ParseJson(c.module);
    // The value is changed in place. A null or an array must come out untouched, not turned into
    // an object with two places.
    trovix::FixFacesModulePaths(module);
    EXPECT_EQ(module, ParseJson(c.expected));
  }
}

}  // namespace
