// The analytics defaults a configuration without analytics settings gets are
// a table in the model: they must be what the module pages themselves save
// server-wide from an empty object, module by module and for the whole tab.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "analytics/AnalyticsDefaults.h"
#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/AnalyticsPage.h"
#include "analytics/widgets/AnalyticsPageFactory.h"
#include "analytics_capabilities.h"
#include "env_guard.h"
#include "platform/vscore/media/vca.h"
#include "qtest_main.h"

namespace {

using Modules = std::vector<std::pair<std::int32_t, std::int32_t>>;

}  // namespace

Q_DECLARE_METATYPE(Modules)

class AnalyticsDefaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(home_.isValid()); }

  void EachModuleAsItsPageSavesAnEmptyObject() {
    const char* const keys[] = {"global",       "face_best_shot", "tampering_detector", "faces",
                                "tevian_faces", "plugin_faces",   "frame_saver",        "tampering"};
    for (const char* key : keys) {
      for (const std::int32_t status : {vs_vca::kAnalyticsModuleAvailable, vs_vca::kAnalyticsModuleNotInstalled,
                                        vs_vca::kAnalyticsModuleOnly64Bit}) {
        const QByteArray row = QByteArray(key) + " of status " + QByteArray::number(status);
        const std::unique_ptr<trovix::AnalyticsPage> page(
            trovix::MakeAnalyticsPage(QLatin1String(key), nullptr, status));
        QVERIFY2(page != nullptr, row.constData());
        page->SetGlobalMode(true);
        page->LoadFrom(Json::Value());
        const trovix::AnalyticsModuleDefaults defaults = trovix::DefaultAnalyticsModuleSettings(key, status);
        QVERIFY2(defaults.member == page->GetKey(), row.constData());
        // An empty member is one the tab removes.
        const Json::Value saved = page->SavedValue().empty() ? Json::Value() : page->SavedValue();
        const QByteArray shown = row + ": " + QByteArray::fromStdString(saved.toStyledString());
        QVERIFY2(defaults.value == saved, shown.constData());
      }
    }
    QVERIFY(trovix::DefaultAnalyticsModuleSettings("motion", 0).member.empty());
  }

  void TheWholeObjectIsWhatTheServerTabSaves_data() {
    QTest::addColumn<Modules>("modules");
    QTest::newRow("none") << Modules();
    QTest::newRow("faces and tampering") << Modules{{2, 0}, {7, 0}};
    QTest::newRow("faces not installed") << Modules{{2, 1}, {7, 0}};
    QTest::newRow("faces only 64-bit") << Modules{{7, 0}, {2, 2}};
  }
  void TheWholeObjectIsWhatTheServerTabSaves() {
    QFETCH(Modules, modules);
    test_support::ScopedAnalyticsCapabilities offered(modules);
    Json::Value expected;
    if (!modules.empty()) {
      trovix::AnalyticsGeneral tab(nullptr, true);
      tab.SetGlobalMode(true);
      tab.LoadFrom(Json::Value());
      expected = tab.SavedValue();
    }
    QCOMPARE(trovix::DefaultAnalyticsSettings(), expected);
  }

 private:
  QTemporaryDir home_;
  test_support::EnvGuard homeVariable_{"HOME", home_.path().toStdString()};
};

TROVIX_QTEST_MAIN(AnalyticsDefaultsTest)
#include "defaults_test.moc"
