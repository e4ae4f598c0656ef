// The device tree as the main window builds it from a configuration: groups,
// items, and a save after a rebuild that keeps every device once.
#include <QTest>
#include <QTreeWidget>

#include "config/ApplicationSettingsJson.h"
#include "devicetree/DeviceTreeHelpers.h"
#include "fake_roster_window.h"
#include "platform/vscore/webcam_grabber.h"
#include "test_paths.h"

namespace {

QStringList ChildTexts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

Json::Value ReadDocument(const std::string& path) {
  Json::Value document;
  if (!LoadJsonFile(QString::fromStdString(path), document)) qFatal("cannot read %s", path.c_str());
  return document;
}

}  // namespace

class DeviceTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { webcam_grabber::testing::SetWebcams({{"Desk camera", "usb-desk", "0", {{640, 480}}}}); }
  void cleanup() { webcam_grabber::testing::Reset(); }

  void BuildsTheThreeGroupsFromTheSettings() {
    test_support::FakeRosterWindow window;
    window.ReadSettings(ReadDocument(test_support::DataPath("devicetree/devices.config")));
    window.BuildTree();
    QTreeWidget* tree = window.GetTree();
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->type(), int(kIpcamTopItemType));
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("IP cameras"));
    QCOMPARE(ChildTexts(tree->topLevelItem(0)), QStringList({"Gate", "Parking"}));
    QCOMPARE(tree->topLevelItem(1)->text(0), QString("DVRs/NVRs"));
    QCOMPARE(ChildTexts(tree->topLevelItem(1)), QStringList({"Hall"}));
    QCOMPARE(ChildTexts(tree->topLevelItem(1)->child(0)), QStringList({"Hall 1", "Hall 2", "Hall 3"}));
    QCOMPARE(tree->topLevelItem(2)->text(0), QString("Webcams"));
    QCOMPARE(ChildTexts(tree->topLevelItem(2)), QStringList({"Desk"}));
    QVERIFY(!tree->topLevelItem(2)->isHidden());
  }

  void SaveRebuildAndSaveAgainKeepsEveryCameraOnce() {
    test_support::TempDir dir;
    const QString path = QString::fromStdString(dir.File("videoserverd.config"));
    test_support::FakeRosterWindow window(path);
    window.ReadSettings(ReadDocument(test_support::DataPath("devicetree/devices.config")));
    window.BuildTree();
    QVERIFY(window.SaveAll());
    window.BuildTree();
    QVERIFY(window.SaveAll());
    const Json::Value saved = ReadDocument(dir.File("videoserverd.config"));
    QStringList ids;
    for (const Json::Value& camera : saved["cameras"]) ids << QString::number(camera["id"].asInt());
    ids.sort();
    QCOMPARE(ids, QStringList({"1", "12", "13", "14", "2", "30"}));
    QCOMPARE(saved["dvrs"].size(), 1u);
  }
};

QTEST_MAIN(DeviceTreeTest)
#include "device_tree_test.moc"
