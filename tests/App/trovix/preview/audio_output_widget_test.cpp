// The sound level meter: its bars, colours and threshold line as painted, and
// its sound output (formats, period-sized writes, writes racing a reopen).
#include <QtTest>

#include <atomic>
#include <thread>

#include "fake_audio_output.h"
#include "log_capture.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "preview/widgets/soundoutput/QtSoundFormat.h"
#include "qtest_main.h"

namespace {

// grab() renders the widget without showing it, so the tests can read pixels by widget
// coordinates.
QImage Paint(trovix::AudioOutputWidget& meter) { return meter.grab().toImage(); }

// Keeps only messages that begin with the prefix: rfind with position 0 can match nowhere but at
// the start. The tests count these lines to see how often the failure was reported.
std::vector<std::string> UnavailableLines(const test_support::LogCapture& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.Messages("trovix")) {
    if (line.rfind("Sound output unavailable: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The first tests read painted pixels and stored levels, the later ones the sound path. A
// FakeAudioOutput must exist before the output is opened; it then records the formats opened, the
// size of every write offered and the bytes played.
class AudioOutputWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void KeepsTheNewestLevels() {
    trovix::AudioOutputWidget meter(nullptr, 40);
    // The meter holds 40 levels, so the 41st pushes out the oldest: 1 goes and 2 to 41 stay,
    // oldest first.
    for (int level = 1; level <= 41; ++level) meter.AddLevel(50, level);
    std::vector<unsigned> expected;
    for (unsigned level = 2; level <= 41; ++level) expected.push_back(level);
    QCOMPARE(meter.Levels(), expected);

    trovix::AudioOutputWidget single(nullptr, 1);
    single.AddLevel(0, 5);
    single.AddLevel(0, 9);
    QCOMPARE(single.Levels(), std::vector<unsigned>{9});
    // Reset does not empty the list but fills it with zeros, so the number of bars stays the same.
    single.Reset();
    QCOMPARE(single.Levels(), std::vector<unsigned>{0});
  }

  // 4 bars of 50 pixels in 200 x 100: bar 3 spans x 151..199.
  void PaintsBarsRedFromTheThreshold() {
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.resize(200, 100);
    // The first argument is the threshold, the second the level. A level equal to the threshold is
    // already red, and the newest level takes the rightmost bar.
    meter.AddLevel(70, 70);
    QImage image = Paint(meter);
    QCOMPARE(image.pixelColor(175, 80), QColor(Qt::red));
    QCOMPARE(image.pixelColor(175, 31), QColor(Qt::red));  // top at int(100 * 0.3) = 30
    QCOMPARE(image.pixelColor(175, 25), QColor(Qt::white));
    QCOMPARE(image.pixelColor(150, 80), QColor(Qt::white));  // the gap between bars

    // One below the threshold gives green, which pins the limit from the other side.
    meter.AddLevel(70, 69);
    image = Paint(meter);
    QCOMPARE(image.pixelColor(175, 80), QColor(Qt::darkGreen));
    QCOMPARE(image.pixelColor(125, 80), QColor(Qt::red));  // the previous level moved left
    // The frame along the edges.
    QCOMPARE(image.pixelColor(0, 50), QColor(Qt::black));
    QCOMPARE(image.pixelColor(199, 50), QColor(Qt::black));
    QCOMPARE(image.pixelColor(10, 0), QColor(Qt::black));
    QCOMPARE(image.pixelColor(10, 99), QColor(Qt::black));
  }

  void DrawsTheConfiguredThresholdUntilLevelsArrive() {
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.resize(200, 100);
    // Threshold 30 puts the line at y = 100 - 30 = 70. The probe at x = 20 lies in the leftmost
    // bar, whose level is still zero, so no bar hides the line.
    meter.SetThreshold(30);
    QImage image = Paint(meter);
    QCOMPARE(image.pixelColor(20, 70), QColor(Qt::darkGray));  // 70 % of the height from the top
    QCOMPARE(image.pixelColor(20, 50), QColor(Qt::white));

    // The threshold that comes with a level replaces the configured one: the line moves from y =
    // 70 to y = 50. Reset below brings the configured 30 back.
    meter.AddLevel(50, 10);
    image = Paint(meter);
    QCOMPARE(image.pixelColor(20, 50), QColor(Qt::darkGray));
    QCOMPARE(image.pixelColor(20, 70), QColor(Qt::white));

    meter.Reset();
    QCOMPARE(Paint(meter).pixelColor(20, 70), QColor(Qt::darkGray));
  }

  void DisabledMeterIsGreyWithoutLine() {
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.resize(200, 100);
    // Level 90 over threshold 50 would be red in an enabled meter, so grey at this pixel can only
    // come from the disabled state.
    meter.AddLevel(50, 90);
    meter.setEnabled(false);
    const QImage image = Paint(meter);
    QCOMPARE(image.pixelColor(175, 80), QColor(Qt::darkGray));
    QCOMPARE(image.pixelColor(20, 50), QColor(Qt::white));  // no line
    QCOMPARE(image.pixelColor(0, 50), QColor(Qt::darkGray));
  }

  void FormatsOfTheSampleCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("bits");
    // Each planar code is the packed one times 32, such as 2 and 64 for s16, and both must open
    // the same format. The code 3 has two format bits set and is refused, like 0.
    QTest::newRow("u8") << 1 << true << int(QAudioFormat::UnSignedInt) << 8;
    QTest::newRow("u8 planar") << 32 << true << int(QAudioFormat::UnSignedInt) << 8;
    QTest::newRow("s16") << 2 << true << int(QAudioFormat::SignedInt) << 16;
    QTest::newRow("s16 planar") << 64 << true << int(QAudioFormat::SignedInt) << 16;
    QTest::newRow("s32") << 4 << true << int(QAudioFormat::SignedInt) << 32;
    QTest::newRow("s32 planar") << 128 << true << int(QAudioFormat::SignedInt) << 32;
    QTest::newRow("float") << 8 << true << int(QAudioFormat::Float) << 32;
    QTest::newRow("float planar") << 256 << true << int(QAudioFormat::Float) << 32;
    QTest::newRow("double") << 16 << true << int(QAudioFormat::Float) << 64;
    QTest::newRow("double planar") << 512 << true << int(QAudioFormat::Float) << 64;
    QTest::newRow("unknown 3") << 3 << false << 0 << 0;
    QTest::newRow("none") << 0 << false << 0 << 0;
  }
  void FormatsOfTheSampleCodes() {
    QFETCH(int, code);
    QFETCH(bool, opens);
    QFETCH(int, type);
    QFETCH(int, bits);
    test_support::FakeAudioOutput sound;
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.OpenAudio(8000, 1, code);
    if (!opens) {
      QVERIFY(sound.Opened().empty());
      // Writing after a refused open must be harmless: the bytes are dropped and nothing reaches
      // an output.
      meter.WriteAudio("abcd", 4);
      QVERIFY(sound.Writes().empty());
      return;
    }
    QCOMPARE(sound.Opened().size(), 1u);
    // As the module hands it to Qt Multimedia.
    const QAudioFormat format = trovix::ToQAudioFormat(sound.Opened()[0]);
    QVERIFY(format.isValid());
    QCOMPARE(format.codec(), QStringLiteral("audio/pcm"));
    QCOMPARE(format.sampleRate(), 8000);
    QCOMPARE(format.channelCount(), 1);
    QCOMPARE(format.byteOrder(), QAudioFormat::LittleEndian);
    QCOMPARE(int(format.sampleType()), type);
    QCOMPARE(format.sampleSize(), bits);
  }

  void InvalidFormatOpensNothingAndClosesTheOldOutput() {
    test_support::FakeAudioOutput sound;
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.OpenAudio(8000, 1, 2);
    // The old output is closed even though the new format is refused, so sound of a new stream
    // cannot be played in the previous format.
    meter.OpenAudio(-1, -1, 2);  // no format learnt yet
    QCOMPARE(sound.Opened().size(), 1u);
    QCOMPARE(sound.Closed(), 1);
    meter.WriteAudio("abcd", 4);
    QVERIFY(sound.Writes().empty());
  }

  void WritesInPeriodSizedChunks() {
    test_support::FakeAudioOutput sound(2048);
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.OpenAudio(8000, 1, 2);
    QByteArray pcm(5000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the period of 2048. A chunk lost,
    // repeated or swapped would therefore change the bytes compared below.
    for (int i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i % 251);
    // An empty write must not reach the output: the expected list starts with the first chunk of
    // the next call, 5000 = 2048 + 2048 + 904.
    meter.WriteAudio(pcm.constData(), 0);
    meter.WriteAudio(pcm.constData(), static_cast<std::size_t>(pcm.size()));
    QCOMPARE(sound.Writes(), (std::vector<qint64>{2048, 2048, 904}));
    QCOMPARE(sound.Played(), pcm);
    meter.CloseAudio();
    meter.WriteAudio(pcm.constData(), 10);
    QCOMPARE(sound.Writes().size(), 3u);
  }

  // A full output (a write takes nothing) or a failing one drops the rest at
  // once: the core's thread never spins waiting for the sound card.
  void FullOrFailingOutputDropsTheRest() {
    // The second constructor argument limits what a write takes: 0 acts as a full output, a
    // negative value as a failing one. Of 5000 bytes only the first chunk of 1000 is offered, then
    // the rest is dropped.
    for (const qint64 accept : {qint64(0), qint64(-5)}) {
      test_support::FakeAudioOutput sound(1000, accept);
      trovix::AudioOutputWidget meter(nullptr, 4);
      meter.OpenAudio(8000, 1, 2);
      meter.WriteAudio(QByteArray(5000, 'x').constData(), 5000);
      QCOMPARE(sound.Writes(), std::vector<qint64>{1000});
    }
    test_support::FakeAudioOutput partial(1000, 300);
    trovix::AudioOutputWidget meter(nullptr, 4);
    meter.OpenAudio(8000, 1, 2);
    meter.WriteAudio(QByteArray(700, 'x').constData(), 700);
    // The list holds the sizes offered, not those taken. With 300 bytes taken per write, 700
    // leaves 400, then 100, and the last write takes all of it. A partial write is thus continued,
    // unlike one that takes nothing.
    QCOMPARE(partial.Writes(), (std::vector<qint64>{700, 400, 100}));
  }

  // The core's thread writes while the GUI thread replaces the output.
  void WritesRaceReopening() {
    // With a period of 64 each buffer of 300 bytes needs five writes, four of 64 and one of 44, so
    // a close has many chances to fall between them.
    test_support::FakeAudioOutput sound(64);
    trovix::AudioOutputWidget meter(nullptr, 4);
    std::atomic<bool> stop{false};
    const QByteArray pcm(300, 'x');
    std::thread writer([&] {
      while (!stop) meter.WriteAudio(pcm.constData(), static_cast<std::size_t>(pcm.size()));
    });
    // Keep checks that can return early out of this stretch: leaving the function before join()
    // would destroy a running std::thread, which terminates the program.
    for (int i = 0; i < 200; ++i) {
      meter.OpenAudio(8000, 1, 2);
      meter.CloseAudio();
    }
    // The flag must be set before join(), or the writer would never end. The fake's records are
    // read only after join(), when no other thread uses them.
    stop = true;
    writer.join();
    // Every round closes exactly once: CloseAudio has already closed the output when the next
    // OpenAudio comes.
    QCOMPARE(sound.Closed(), 200);
    QCOMPARE(sound.Played().size() % 300, 0);  // only whole chunks: no write cut by a close
  }

  // The real module, found beside this program as beside trovix, opens an
  // output for every format; without a sound device it plays nothing, and a
  // write still returns at once.
  void RealModuleOpensOutputs() {
    test_support::LogCapture log;
    const test_support::ScopedSoundModulePath beside{QString()};
    for (const int code : {1, 2, 4, 8, 16, 64}) {
      trovix::PcmOutput output;
      // Open must succeed for a known format even on a machine without a sound device; a failure
      // here would mean the module itself could not be used.
      QVERIFY(output.Open(16000, 2, code));
      QVERIFY(output.IsOpen());
      output.Write(QByteArray(20000, '\0').constData(), 20000);
      output.Close();
      QVERIFY(!output.IsOpen());
    }
    QVERIFY(UnavailableLines(log).empty());
  }

  // A machine without a sound device is told of once, not at every preview.
  void RealModuleSaysOnceThatThereIsNoSoundDevice() {
    // The handler is a plain function pointer, so its lambda cannot capture locals; the counter
    // and the previous handler are static for that reason. The counter is atomic because Qt may
    // call the handler from any thread.
    static std::atomic<int> noDeviceWarnings{0};
    noDeviceWarnings = 0;
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (text.contains(QLatin1String("none available"))) ++noDeviceWarnings;
      // Passing the message on keeps the test's usual output intact while the warnings are
      // counted.
      previous(type, context, text);
    });
    const test_support::ScopedSoundModulePath beside{QString()};
    for (int i = 0; i < 3; ++i) {
      trovix::PcmOutput output;
      QVERIFY(output.Open(16000, 1, 2));
      output.Write(QByteArray(1000, '\0').constData(), 1000);
    }
    qInstallMessageHandler(previous);
    // Zero is as good as one: a machine with a sound device gives no such warning, and an earlier
    // test in the same process may already have caused it.
    QVERIFY2(noDeviceWarnings <= 1, QByteArray::number(noDeviceWarnings.load()).constData());
  }

  // Without a usable module no output ever opens, the log says why once, and
  // every call stays harmless.
  void UnusableModule_data() {
    QTest::addColumn<QString>("file");
    // The reason is a piece of text that the single log line must contain, so each row also checks
    // that the message names its own cause.
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file") << QStringLiteral("absent/trovix_sound_output.so") << QStringLiteral("absent");
    QTest::newRow("not a library") << QStringLiteral("garbage.so") << QStringLiteral("garbage.so");
    QTest::newRow("no entry point") << QStringLiteral(SOUND_MODULE_WITHOUT_ENTRY)
                                    << QStringLiteral("lacks the function trovix_make_sound_output_v1");
  }
  void UnusableModule() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile garbage(dir.filePath(QStringLiteral("garbage.so")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an ELF file");
    // Closing the file flushes its contents to disk, so the loader finds a real file that is not a
    // library.
    garbage.close();

    test_support::LogCapture log;
    // A relative name is resolved inside the temporary directory, while an absolute path in a row
    // is kept as it is.
    const test_support::ScopedSoundModulePath unusable(QDir(dir.path()).absoluteFilePath(file));
    trovix::AudioOutputWidget meter(nullptr, 4);
    trovix::PcmOutput output;
    // The meter and the separate output both try to open in each round, four attempts in all, yet
    // the log must hold a single line.
    for (int i = 0; i < 2; ++i) {
      meter.OpenAudio(8000, 1, 2);
      meter.WriteAudio("abcd", 4);
      QVERIFY(!output.Open(8000, 1, 2));
      QVERIFY(!output.IsOpen());
      output.Write("abcd", 4);
    }
    meter.CloseAudio();
    meter.AddLevel(50, 70);  // the meter itself goes on
    QCOMPARE(meter.Levels().back(), 70u);
    const std::vector<std::string> lines = UnavailableLines(log);
    QCOMPARE(lines.size(), 1u);
    QVERIFY2(QString::fromStdString(lines[0]).contains(reason), lines[0].c_str());

    // A test's outputs still replace the missing module.
    test_support::FakeAudioOutput sound;
    // The same object that failed twice opens now, so a failed Open leaves no lasting mark on it.
    QVERIFY(output.Open(8000, 1, 2));
    QCOMPARE(sound.Opened().size(), 1u);
  }
};

TROVIX_QTEST_MAIN(AudioOutputWidgetTest)
#include "audio_output_widget_test.moc"
