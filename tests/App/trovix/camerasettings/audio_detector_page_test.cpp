// The sound detector page, offscreen: the threshold's band labels and their
// colours, the on/off box with a DVR's third state, the audio source rule,
// the level meter and a load given back.
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "camerasettings/widgets/AudioDetectorPage.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "qtest_main.h"

using namespace trovix;

namespace {

const QLatin1String kEnabledColour("#0020C2");
const QLatin1String kDisabledColour("#728FCE");

QString Marked(const QString& colour, const QString& text) {
  return QStringLiteral("<span style=\"color: %1;\">%2</u>").arg(colour, text);
}

struct Page {
  AudioDetectorPage page;
  QCheckBox* box = page.findChild<QCheckBox*>(QStringLiteral("useAdChB"));
  QSlider* slider = page.findChild<QSlider*>(QStringLiteral("adThresholdSlider"));
  QLabel* low = page.findChild<QLabel*>(QStringLiteral("adThresholdLowLabel"));
  QLabel* medium = page.findChild<QLabel*>(QStringLiteral("adThresholdMediumLabel"));
  QLabel* high = page.findChild<QLabel*>(QStringLiteral("adThresholdHighLabel"));
  QLabel* title = page.findChild<QLabel*>(QStringLiteral("adThresholdLabel"));
  QLabel* hint = page.findChild<QLabel*>(QStringLiteral("adHintLabel"));

  // Loads a camera (or a DVR) with the detector block.
  void Load(const trovix::Settings::Detector& values, bool dvr) {
    trovix::Settings record;
    record.common.deviceType = dvr ? trovix::Settings::kDeviceDvr : trovix::Settings::kDeviceIpCamera;
    record.detector = values;
    page.Load(record);
  }
  // The detector block the page gives back over a default record.
  trovix::Settings::Detector Saved() const {
    trovix::Settings record;
    page.Save(record);
    return record.detector;
  }
  QStringList Bands() const { return {low->text(), medium->text(), high->text()}; }
};

trovix::Settings::Detector Detector(bool use, int threshold, bool partial) {
  trovix::Settings::Detector values;
  values.useSoundDetector = use;
  values.soundDetectorThreshold = threshold;
  values.soundPartial = partial;
  return values;
}

}  // namespace

Q_DECLARE_METATYPE(trovix::Settings::Detector)

class AudioDetectorPageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheThresholdMarksOneBand_data();
  void TheThresholdMarksOneBand();
  void SwitchingOffGreysTheControls();
  void DetectionNeedsAnAudioSource();
  void ALoadIsGivenBack_data();
  void ALoadIsGivenBack();
  void APartialDvrLeavesItsThirdStateOnTheFirstClick();
  void AStartingPreviewClearsTheMeter();
  void HintLinksAreForwarded();
};

void AudioDetectorPageTest::TheThresholdMarksOneBand_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<bool>("on");
  QTest::addColumn<QStringList>("bands");
  const QString c = kEnabledColour;
  const QString g = kDisabledColour;
  QTest::newRow("1 low") << 1 << true
                         << QStringList{Marked(c, QStringLiteral("Low")), QStringLiteral("Medium"),
                                        QStringLiteral("High")};
  QTest::newRow("33 low") << 33 << true
                          << QStringList{Marked(c, QStringLiteral("Low")), QStringLiteral("Medium"),
                                         QStringLiteral("High")};
  QTest::newRow("34 medium") << 34 << true
                             << QStringList{QStringLiteral("Low"), Marked(c, QStringLiteral("Medium")),
                                            QStringLiteral("High")};
  QTest::newRow("66 medium") << 66 << true
                             << QStringList{QStringLiteral("Low"), Marked(c, QStringLiteral("Medium")),
                                            QStringLiteral("High")};
  QTest::newRow("67 high") << 67 << true
                           << QStringList{QStringLiteral("Low"), QStringLiteral("Medium"),
                                          Marked(c, QStringLiteral("High"))};
  QTest::newRow("100 high") << 100 << true
                            << QStringList{QStringLiteral("Low"), QStringLiteral("Medium"),
                                           Marked(c, QStringLiteral("High"))};
  QTest::newRow("33 low, off") << 33 << false
                               << QStringList{Marked(g, QStringLiteral("Low")), QStringLiteral("Medium"),
                                              QStringLiteral("High")};
  QTest::newRow("34 medium, off") << 34 << false
                                  << QStringList{QStringLiteral("Low"), Marked(g, QStringLiteral("Medium")),
                                                 QStringLiteral("High")};
  QTest::newRow("67 high, off") << 67 << false
                                << QStringList{QStringLiteral("Low"), QStringLiteral("Medium"),
                                               Marked(g, QStringLiteral("High"))};
}

// No preview manager is set: the labels and the meter's line still follow.
void AudioDetectorPageTest::TheThresholdMarksOneBand() {
  QFETCH(int, value);
  QFETCH(bool, on);
  QFETCH(QStringList, bands);
  Page p;
  p.Load(Detector(on, 50, false), false);
  p.slider->setValue(value);
  QCOMPARE(p.Bands(), bands);
  QCOMPARE(p.page.GetAudioOutputWidget()->Threshold(), value);
  QCOMPARE(p.Saved().soundDetectorThreshold, value);
}

void AudioDetectorPageTest::SwitchingOffGreysTheControls() {
  Page p;
  p.Load(Detector(true, 50, false), false);
  QCOMPARE(p.medium->text(), Marked(kEnabledColour, QStringLiteral("Medium")));
  QWidget* controls[] = {p.title, p.slider, p.low, p.medium, p.high, p.page.GetAudioOutputWidget()};
  for (QWidget* control : controls) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));

  p.box->click();
  QVERIFY(!p.box->isChecked());
  for (QWidget* control : controls) QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
  QCOMPARE(p.medium->text(), Marked(kDisabledColour, QStringLiteral("Medium")));
  QVERIFY(p.box->isEnabled());
  QCOMPARE(p.Saved().useSoundDetector, false);

  p.box->click();
  for (QWidget* control : controls) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
  QCOMPARE(p.medium->text(), Marked(kEnabledColour, QStringLiteral("Medium")));
}

// The general page's source list counts its "<None>" entry.
void AudioDetectorPageTest::DetectionNeedsAnAudioSource() {
  Page p;
  p.page.OnAudioDeviceChanged(0, 1);
  QVERIFY(!p.box->isEnabled());
  p.page.OnAudioDeviceChanged(1, 2);
  QVERIFY(p.box->isEnabled());
  p.page.OnAudioDeviceChanged(0, 0);
  QVERIFY(!p.box->isEnabled());
}

void AudioDetectorPageTest::ALoadIsGivenBack_data() {
  QTest::addColumn<trovix::Settings::Detector>("loaded");
  QTest::addColumn<bool>("dvr");
  QTest::addColumn<trovix::Settings::Detector>("given");
  QTest::addColumn<int>("boxState");
  QTest::addColumn<bool>("sliderEnabled");

  QTest::newRow("camera, on") << Detector(true, 80, false) << false << Detector(true, 80, false) << int{Qt::Checked}
                              << true;
  QTest::newRow("camera, off") << Detector(false, 20, false) << false << Detector(false, 20, false)
                               << int{Qt::Unchecked} << false;
  QTest::newRow("DVR, channels agree on")
      << Detector(true, 50, false) << true << Detector(true, 50, false) << int{Qt::Checked} << true;
  // The partial box counts as on; the controls keep the loaded use flag.
  QTest::newRow("DVR, channels differ, loaded on")
      << Detector(true, 50, true) << true << Detector(true, 50, true) << int{Qt::PartiallyChecked} << true;
  QTest::newRow("DVR, channels differ, loaded off")
      << Detector(false, 50, true) << true << Detector(true, 50, true) << int{Qt::PartiallyChecked} << false;
  QTest::newRow("threshold out of the slider's range")
      << Detector(true, 0, false) << false << Detector(true, 1, false) << int{Qt::Checked} << true;
}

void AudioDetectorPageTest::ALoadIsGivenBack() {
  QFETCH(trovix::Settings::Detector, loaded);
  QFETCH(bool, dvr);
  QFETCH(trovix::Settings::Detector, given);
  QFETCH(int, boxState);
  QFETCH(bool, sliderEnabled);
  Page p;
  // A load after another one starts from what the first left.
  p.Load(Detector(!loaded.useSoundDetector, 90, true), dvr);
  p.Load(loaded, dvr);

  QCOMPARE(static_cast<int>(p.box->checkState()), boxState);
  QCOMPARE(p.box->isTristate(), boxState == Qt::PartiallyChecked);
  QCOMPARE(p.slider->isEnabled(), sliderEnabled);
  const trovix::Settings::Detector values = p.Saved();
  QCOMPARE(values.useSoundDetector, given.useSoundDetector);
  QCOMPARE(values.soundDetectorThreshold, given.soundDetectorThreshold);
  QCOMPARE(values.soundPartial, given.soundPartial);
  // The other fields are the record's defaults.
  const trovix::Settings::Detector defaults;
  QCOMPARE(values.mdSensitivity, defaults.mdSensitivity);
  QCOMPARE(values.schedule, defaults.schedule);

  // A DVR shows only the box.
  for (QWidget* control : std::initializer_list<QWidget*>{p.title, p.slider, p.low, p.medium, p.high, p.hint,
                                                          p.page.GetAudioOutputWidget()}) {
    QCOMPARE(control->isHidden(), dvr);
  }
  QVERIFY(!p.box->isHidden());
}

void AudioDetectorPageTest::APartialDvrLeavesItsThirdStateOnTheFirstClick() {
  Page p;
  p.Load(Detector(false, 50, true), true);
  QCOMPARE(p.box->checkState(), Qt::PartiallyChecked);

  p.box->click();
  QCOMPARE(p.box->checkState(), Qt::Checked);
  QVERIFY(!p.box->isTristate());
  QVERIFY(p.slider->isEnabled());
  trovix::Settings::Detector values = p.Saved();
  QVERIFY(values.useSoundDetector);
  QVERIFY(!values.soundPartial);

  p.box->click();
  QCOMPARE(p.box->checkState(), Qt::Unchecked);
  values = p.Saved();
  QVERIFY(!values.useSoundDetector);
  QVERIFY(!values.soundPartial);
}

void AudioDetectorPageTest::AStartingPreviewClearsTheMeter() {
  Page p;
  trovix::AudioOutputWidget* meter = p.page.GetAudioOutputWidget();
  QVERIFY(meter != nullptr);
  QCOMPARE(meter->objectName(), QStringLiteral("audioOutputWidget"));
  QCOMPARE(meter->Levels().size(), 40u);
  meter->AddLevel(50, 70);
  p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarted);
  QCOMPARE(meter->Levels().back(), 70u);
  p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStopped);
  QCOMPARE(meter->Levels().back(), 70u);
  p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarting);
  QCOMPARE(meter->Levels().back(), 0u);
}

void AudioDetectorPageTest::HintLinksAreForwarded() {
  Page p;
  const QString text = QStringLiteral("Recording mode: <a href=\"tab.Recording\">continuous</a>");
  p.page.SetHintLabel(text);
  QCOMPARE(p.hint->text(), text);
  QSignalSpy links(&p.page, &AudioDetectorPage::LinkActivated);
  emit p.hint->linkActivated(QStringLiteral("tab.Recording"));
  QCOMPARE(links.size(), 1);
  QCOMPARE(links[0][0].toString(), QStringLiteral("tab.Recording"));
}

TROVIX_QTEST_MAIN(AudioDetectorPageTest)
#include "audio_detector_page_test.moc"
