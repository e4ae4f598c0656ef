// What a translator gets: lupdate run over the desktop's sources into a
// fresh translation file. Texts set in code must be found there in the
// context their lookup uses, the plain class name their forms use too, with
// their disambiguation; a context that carries the namespace would hold texts
// no lookup asks for.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <set>
#include <string>
#include <tuple>

#include "test_paths.h"

namespace {

// A text as a translation lookup identifies it. The disambiguation stays empty for a message that
// has no comment element.
struct Message {
  std::string context;
  std::string source;
  std::string disambiguation;  // lupdate's "comment"

  // Orders by context, then source, then disambiguation, as std::set needs. The set treats two
  // messages as the same when neither is less, so all three fields must take part: "High" with
  // "sensitivity" and "High" without it are different texts.
  bool operator<(const Message& other) const {
    return std::tie(context, source, disambiguation) < std::tie(other.context, other.source, other.disambiguation);
  }
};

// Lets a failed expectation name the text that is missing.
std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.context << " / \"" << message.source << "\" / \"" << message.disambiguation << "\"";
}

// Runs lupdate once for the whole suite and keeps what it found in two static sets, which the
// tests only read.
class TranslationSources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The translation file is needed only inside this function, as everything the tests use is
    // copied into the static sets.
    test_support::TempDir dir;
    const QString file = QString::fromStdString(dir.File("desktop.ts"));
    QProcess lupdate;
    // Whatever lupdate prints goes straight to the test's own output.
    lupdate.setProcessChannelMode(QProcess::ForwardedChannels);
    // Both macros must expand to string literals, since QStringLiteral takes nothing else.
    // Locations are left out of the file because the tests compare texts, not places.
    lupdate.start(QStringLiteral(TROVIX_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral(TROVIX_DESKTOP_SOURCES), QStringLiteral("-ts"), file});
    // -1 waits without a time limit. A program that could not be started also gives false here,
    // and errorString then tells why.
    ASSERT_TRUE(lupdate.waitForFinished(-1)) << lupdate.errorString().toStdString();
    // The exit code has a meaning only after a normal exit, so the status is checked first.
    ASSERT_EQ(lupdate.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(lupdate.exitCode(), 0);
    QFile ts(file);
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    // Both live outside the loop because a message is put together over several elements, and a
    // context applies to every message up to the next name element.
    std::string context;
    Message message;
    while (!xml.atEnd()) {
      // End tags, white space and other tokens are passed over. Elements with other names fall
      // through the chain below without effect.
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      const auto name = xml.name();
      if (name == QLatin1String("name")) {
        context = xml.readElementText().toStdString();
        contexts_.insert(context);
      } else if (name == QLatin1String("message")) {
        // Starting afresh clears the source and the comment, so a message without a comment does
        // not inherit the one before it. For example, the name MotionDetectorPage, a message, the
        // source "High" and the comment "sensitivity" are gathered in turn, and the translation
        // element then stores the three together.
        message = Message{context, {}, {}};
      } else if (name == QLatin1String("source")) {
        message.source = xml.readElementText().toStdString();
      } else if (name == QLatin1String("comment")) {
        message.disambiguation = xml.readElementText().toStdString();
      } else if (name == QLatin1String("translation")) {
        // Follows the source and the comment of its message.
        messages_.insert(message);
      }
    }
    // atEnd is also true after a parse error, so a damaged file would end the loop quietly with
    // part of the texts.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Two of the tests look for something that must be absent and would pass on an empty result.
    ASSERT_FALSE(messages_.empty());
  }

  // Static because SetUpTestSuite fills them before a fixture object exists, and each test gets a
  // fixture object of its own.
  static std::set<std::string> contexts_;
  static std::set<Message> messages_;
};

std::set<std::string> TranslationSources::contexts_;
std::set<Message> TranslationSources::messages_;

TEST_F(TranslationSources, TextsSetInCodeAreFoundInTheirClassContext) {
  // Each entry is context, source and disambiguation, and must match lupdate's result to the
  // letter, markup and punctuation included. The same source may be listed under several contexts,
  // because each class that shows it looks it up under its own name.
  const Message expected[] = {
      {"SetupWizard", "Stop the setup process?", ""},
      {"SetupWizard", "<html><head/><body><p>Your Korvane account</p></body></html>", ""},
      {"SetupWizardCreateNewAccountPage", "Important:", ""},
      {"SetupWizardCreateNewAccountPage", "Cannot create Korvane account", "Has punctuation sign after"},
      {"SetupWizardCameraListPage", "Settings", ""},
      {"SetupWizardConfigListPage", "online", ""},
      {"SetupWizardCopyConfigListPage",
       "<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>", ""},
      {"SetupWizardCheckCamerasPage", "WizardPage", ""},
      // A failed link, in the contexts of the pages that show it.
      {"PersonalizationDialog", "Cannot link server to account", "Has punctuation sign after"},
      {"PersonalizationDialog", "Network connection error", "Has punctuation sign after"},
      {"PersonalizationDialog", "There is no <b>%1</b> account", "Has punctuation sign after"},
      {"PersonalizationDialog", "There is already a server named <b>%1</b>", "Has punctuation sign after"},
      {"SetupWizardPersonalizeServerPage", "Cannot link server to account", "Has punctuation sign after"},
      {"SetupWizardPersonalizeServerPage", "Network connection error", "Has punctuation sign after"},
      {"SetupWizardPersonalizeServerPage", "There is already a server named <b>%1</b>", "Has punctuation sign after"},
      {"SetupWizardCreateNewAccountPage", "Network connection error", "Has punctuation sign after"},
      {"MainSettingsDialog", "Create one.", ""},
      {"MainSettingsDialog", "Local events", ""},
      {"MainSettingsDialog", "Don't have a Korvane account?", ""},  // from the form
      {"HwaccelWidget", "Testing hardware capabilities...", ""},
      {"PersonalizationDialog", "Link", ""},
      {"LocalArchiveManager", "Local archive %1", ""},
      {"ArchiveValidator", "Incorrect archive path", ""},
      {"ArchiveValidator", "Only %1 MiB are free on this disk: nothing will be recorded there until %2 MiB are free.",
       ""},
      {"RosterTreeIpcamCategory", "Add IP camera...", ""},
      {"RosterTreeDvrCategory", "Are you sure you want to remove %1 and all of its channels?", ""},
      {"RosterTreeWebcamCategory", "Set audio input", ""},
      {"StartWebcamsErrorDialog", "Cannot start capturing video from these webcams:", ""},
      {"DeviceLookupDialog", "Unknown device", ""},
      {"DeviceSettingsDialog", "Motion detector", ""},
      {"DeviceSettingsDialog", "There is no camera name. Please specify one.", ""},
      {"GeneralPage", "<Other manufacturer>", ""},  // set by a helper of the page
      {"RecordingPage", "<b>Warning</b>: The archive is disabled. Video will not be recorded.", ""},
      {"MotionDetectorPage", "High", "sensitivity"},
      {"ScheduleCanvas", "Mon", ""},
      {"CameraPreviewManager", "Video not available", ""},
      {"CameraPreviewDialog", "Preview", "stream quality"},
      {"VideoOutputWidget", "No audio", ""},
      {"RosterWindow", "Stop the video server and exit", ""},
      {"RosterWindow", "Most likely reasons:", ""},  // from the error report
      {"ActionStartStop", "&Starting", ""},
      {"ActionOpenLocalView",
       "This program runs as root, and web browsers do not run as root. Open this address in a web browser:", ""},
      {"TrayAndStatusBarController", "Started | No cloud connection", ""},
      {"UpdateManager", "<p align=\"center\">Information about updates is not available.</p>", ""},
      {"OnvifCustomEventsDialog", "ONVIF events updated successfully", ""},
      {"OnvifEventSettings", "Please enter the name.", ""},
      {"AnalyticsFaceSdkTracker", "Module is unavailable", ""},
      {"AnalyticsFaceSdkTracker", "h", ""},  // the time units a shared helper adds
      {"LocalEventsPage", "d", ""},
      {"MainSettingsDialog", "Start %1 at system startup", ""},
      // Why the start with the system could not be changed.
      {"MainSettingsDialog", "%1 is not a directory", ""},
      {"MainSettingsDialog", "%1 is not a regular file", ""},
      {"MainSettingsDialog", "%1 belongs to user %2, not %3", ""},
      {"MainSettingsDialog", "%1 may be written by group or others", ""},
      {"MainSettingsDialog", "pkexec could not be started", ""},
      // The camera settings dialog's own.
      {"DeviceSettingsDialog", "Discard the changes you made to this device?", ""},
      {"GeneralPage", "Identifying the device...", ""},
  };
  // A set holds a message at most once, so the count is 1 when it was found and 0 when not. EXPECT
  // lets the loop go on and report every missing text in one run.
  for (const Message& message : expected) EXPECT_EQ(messages_.count(message), 1u) << message;
}

// Texts live in the context of what shows them: a helper shared by several
// windows has no context of its own.
TEST_F(TranslationSources, SharedHelpersHaveNoContextOfTheirOwn) { EXPECT_EQ(contexts_.count("CloudLink"), 0u); }

// Goes through all contexts lupdate found, not just those listed above. GeneralPage passes, while
// trovix::GeneralPage would fail and be named.
TEST_F(TranslationSources, NoContextCarriesTheNamespace) {
  for (const std::string& context : contexts_) EXPECT_EQ(context.find("::"), std::string::npos) << context;
}

}  // namespace
