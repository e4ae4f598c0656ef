// The video widgets as painted and used: where the picture goes, the text and
// the overlay, the stream badge, zone drags, the motion cells and the sound
// output.
#include <QtTest>

#include <QStyle>

#include <thread>

#include "fake_audio_output.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "qtest_main.h"

namespace {

using Zones = trovix::VideoOutputWidgetWithExcludeZones::Zones;

// Allocated by size and format, so QImage pads each row to a multiple of 4 bytes: 642 pixels make
// 1926 bytes of colour in a row of 1928. A painter that assumed tightly packed rows would skew
// such a picture.
QImage Solid(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// Counts exact matches, so the blended edge pixels of antialiased text or lines are left out.
// Checks on drawn text therefore use a low minimum, while checks for a plain background can demand
// the full area.
int CountPixels(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

// Each channel may differ by up to 7, which absorbs rounding when a translucent colour is blended.
// For QColor(180, 180, 0) red and green may lie in 173..187 and blue in 0..7; alpha is ignored.
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

// Asks the widget's own style, so the expected icon follows whatever style the test runs under.
// The size, mode and state must equal those of the badge's pixmap, because the images are compared
// whole.
QImage StandardPixmap(QWidget& widget, QStyle::StandardPixmap which) {
  return widget.style()->standardIcon(which).pixmap(32, 32, QIcon::Normal, QIcon::Off).toImage();
}

// QTest::mouseMove moves the cursor and reaches only a shown widget: the
// move with the button held is sent as the event itself.
void MoveHeld(QWidget& widget, QPoint to) {
  // A move has no button that caused it, hence Qt::NoButton, while the held left button goes in
  // the buttons state. sendEvent delivers before it returns, so the widget has handled the move
  // when the release follows.
  QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
}

// Sends press, move and release in that order, the move and the release both at the end point. The
// widget need not be shown, and the end point may lie outside it.
void Drag(QWidget& widget, QPoint from, QPoint to) {
  QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, from);
  MoveHeld(widget, to);
  QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, to);
}

}  // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the table for the
// slot of the same name. Each test builds its own widgets, so none depends on another having run.
// Painting is checked through grab(), which renders a widget that is not on screen.
class VideoOutputWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void ImageRectKeepsTheAspect_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("rect");
    // At full width the height is 400 * 1080 / 1920 = 225, and the spare 175 rows leave 87 above
    // after rounding down. Rows 87..311 are 225 rows, as a QRect built from two points includes
    // both.
    QTest::newRow("wide in square") << QSize(1920, 1080) << QSize(400, 400) << QRect(QPoint(0, 87), QPoint(399, 311));
    QTest::newRow("4:3 in wide") << QSize(640, 480) << QSize(1000, 300) << QRect(QPoint(300, 0), QPoint(699, 299));
    QTest::newRow("same aspect") << QSize(4, 3) << QSize(400, 300) << QRect(0, 0, 400, 300);
    // Fitted to the height this picture would be 300 * 0.04 = 12 points wide, but so narrow an
    // aspect gives no rectangle at all. The expected QRect() is compared exactly, so an empty
    // rectangle at some other position would fail too.
    QTest::newRow("aspect 0.04") << QSize(4, 100) << QSize(400, 300) << QRect();
    QTest::newRow("no picture") << QSize(0, 0) << QSize(400, 300) << QRect();
    QTest::newRow("no widget") << QSize(640, 480) << QSize(0, 0) << QRect();
  }
  void ImageRectKeepsTheAspect() {
    QFETCH(QSize, picture);
    QFETCH(QSize, widget);
    QFETCH(QRect, rect);
    QCOMPARE(trovix::VideoOutputWidget::ImageRect(picture, widget), rect);
  }

  // Any positive width is shown, also one that is no multiple of 4.
  void ShowsEveryPositiveSize() {
    trovix::VideoOutputWidget widget;
    widget.resize(642, 100);
    // At 642 x 10 in a 642 x 100 widget the picture keeps its size and lies on rows 45..54. The
    // pixels read at row 50 are its first and last columns, so a shortened or skewed row would
    // show at one of them.
    widget.SetImage(Solid(642, 10, Qt::blue));
    QVERIFY(widget.HasImage());
    QCOMPARE(widget.FramesShown(), 1u);
    const QImage painted = widget.grab().toImage();
    QCOMPARE(painted.pixelColor(641, 50), QColor(Qt::blue));
    QCOMPARE(painted.pixelColor(0, 50), QColor(Qt::blue));

    // A null image takes the picture away, just as ClearImage() does below; the picture is set
    // again in between so that each way is tested on its own.
    widget.SetImage(QImage());
    QVERIFY(!widget.HasImage());
    widget.SetImage(Solid(642, 10, Qt::blue));
    widget.ClearImage();
    QVERIFY(!widget.HasImage());
    QVERIFY(widget.Badge()->isHidden());
  }

  void TextOnlyWithoutPicture() {
    trovix::VideoOutputWidget widget;
    widget.resize(400, 300);
    widget.SetText(QStringLiteral("Video not available"));
    QVERIFY(CountPixels(widget.grab().toImage(), Qt::white) > 50);

    // A picture too narrow to draw still counts as a picture: neither shows.
    widget.SetImage(Solid(4, 100, Qt::white));
    // A 4 x 100 picture has the aspect 0.04, for which ImageRect gives nothing. Picture and text
    // would both paint white, so zero white pixels and 400 * 300 black ones rule out both at once.
    const QImage painted = widget.grab().toImage();
    QCOMPARE(CountPixels(painted, Qt::white), 0);
    QCOMPARE(CountPixels(painted, Qt::black), 400 * 300);
  }

  void ProgressStopsFromAnyThread() {
    trovix::VideoOutputWidget widget;
    widget.resize(200, 200);
    widget.StartProgress();
    QVERIFY(widget.IsProgressRunning());
    QImage painted = widget.grab().toImage();
    QVERIFY(CountPixels(painted, Qt::black) < 200 * 200);  // the animation in the middle
    // Joining first makes sure the call has returned before the state is read. The animation still
    // runs then, because the queued stop needs the event loop, which this thread has not entered;
    // QTRY_VERIFY then processes events until it takes effect.
    std::thread worker([&] { widget.StopProgress(); });
    worker.join();
    QVERIFY(widget.IsProgressRunning());  // queued to the GUI thread
    QTRY_VERIFY(!widget.IsProgressRunning());
    QCOMPARE(CountPixels(widget.grab().toImage(), Qt::black), 200 * 200);
  }

  void BadgeOfAnH264Stream() {
    trovix::VideoOutputWidget widget;
    // Clearing the picture hides the badge, so the stream info that follows has to bring it back.
    // isHidden() is asked because isVisible() is false for any widget whose window is not shown.
    widget.ClearImage();
    // The audio values are codec, sample rate, channels and sample format, while the tooltip puts
    // the format before the channels. Here 8 reads as h264, 3 as aac and format 2 as signed 16
    // bits.
    widget.SetStreamInfo({8, 1280, 720}, {3, 8000, 1, 2});
    QVERIFY(!widget.Badge()->isHidden());
    QCOMPARE(widget.Badge()->pixmap(Qt::ReturnByValue).toImage(),
             StandardPixmap(widget, QStyle::SP_MessageBoxInformation));
    QCOMPARE(widget.Badge()->toolTip(),
             QStringLiteral("Video\n    codec: h264\n    resolution: 1280 x 720\n"
                            "\nAudio\n    codec: aac\n    sample rate: 8000\n    sample format: signed 16 bits\n"
                            "    channels: 1"));
  }

  void BadgeWarnsOfOtherCodecs() {
    trovix::VideoOutputWidget widget;
    // An audio codec of -1 means the stream has no sound: the whole audio part shrinks to "No
    // audio" and the other audio values are not shown.
    widget.SetStreamInfo({9, 1920, 1080}, {-1, 0, 0, 0});
    QCOMPARE(widget.Badge()->pixmap(Qt::ReturnByValue).toImage(), StandardPixmap(widget, QStyle::SP_MessageBoxWarning));
    QCOMPARE(widget.Badge()->toolTip(),
             QString::fromUtf8("\u26a0 Using video codec different from h264 could add CPU load.\n\n"
                               "Video\n    codec: h265\n    resolution: 1920 x 1080\n\nNo audio"));

    // The codec number 32000 reads as raw for video and audio alike. A sample format without a
    // name of its own is printed as its number, here 32.
    widget.SetStreamInfo({32000, 64, 48}, {32000, 8000, 2, 32});
    QCOMPARE(widget.Badge()->toolTip(),
             QString::fromUtf8("\u26a0 Using video codec different from h264 could add CPU load.\n\n"
                               "Video\n    codec: raw\n    resolution: 64 x 48\n"
                               "\nAudio\n    codec: raw\n    sample rate: 8000\n    sample format: 32\n"
                               "    channels: 2"));
    widget.SetStreamInfo({77, 64, 48}, {100, 8000, 1, 0});  // no sample format line for 0
    QVERIFY(widget.Badge()->toolTip().contains(QStringLiteral("codec: unknown")));
    QVERIFY(widget.Badge()->toolTip().endsWith(QStringLiteral("codec: pcmu\n    sample rate: 8000\n    channels: 1")));
  }

  void BadgeComesForwardUnderThePointer() {
    trovix::VideoOutputWidget widget;
    trovix::OpacityLabel* badge = widget.Badge();
    // A cursor is set beforehand to show that leaving restores the one in use before, not the
    // default arrow. The enter and leave events are sent directly, as no real pointer crosses a
    // widget that is not shown.
    badge->setCursor(Qt::PointingHandCursor);
    QCOMPARE(badge->Opacity(), 0.5);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(badge, &enter);
    QCOMPARE(badge->Opacity(), 1.0);
    QCOMPARE(badge->cursor().shape(), Qt::WhatsThisCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(badge, &leave);
    QCOMPARE(badge->Opacity(), 0.5);
    QCOMPARE(badge->cursor().shape(), Qt::PointingHandCursor);
  }

  // A 400 x 300 editor showing a 4:3 picture over its whole area: one relative
  // unit is 0.04 points across and 0.03 down.
  void DragsAddZones() {
    trovix::VideoOutputWidgetWithExcludeZones editor;
    editor.resize(400, 300);
    editor.SetImage(Solid(4, 3, Qt::black));
    QCOMPARE(editor.cursor().shape(), Qt::CrossCursor);
    QSignalSpy changed(&editor, &trovix::VideoOutputWidgetWithExcludeZones::ZoneCountChanged);

    // The corners are put in order whatever the direction of the drag, and the last point counts
    // as covered. Across, 100 / 0.04 = 2500 and (199 + 1) / 0.04 = 5000; down, 75 / 0.03 = 2500
    // and (149 + 1) / 0.03 = 5000.
    Drag(editor, QPoint(199, 149), QPoint(100, 75));  // dragged up and left
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor.GetZones(), (Zones{{2500, 2500, 5000, 5000}}));

    Drag(editor, QPoint(100, 75), QPoint(199, 149));  // the same zone again is refused
    QCOMPARE(changed.count(), 1);

    // The left edge is 300 / 0.04 = 7500 and the top 200 / 0.03 = 6666.7, rounded to 6667. The end
    // point lies beyond the picture, so right and bottom stop at 10000.
    Drag(editor, QPoint(300, 200), QPoint(500, 400));  // clipped to the picture
    QCOMPARE(changed.count(), 2);
    QCOMPARE(editor.GetZones().back(), (vid_db::motion_detector::Rectangle{7500, 6667, 10000, 10000}));
    QCOMPARE(trovix::CopyExcludeZones(editor), editor.GetZones());

    // Another button ends a drag: its release adds nothing.
    QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    MoveHeld(editor, QPoint(50, 50));
    QTest::mousePress(&editor, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(editor.GetZones().size(), 2u);
  }

  void DragsOutsideThePictureAddNothing() {
    trovix::VideoOutputWidgetWithExcludeZones editor;
    editor.resize(400, 300);
    QSignalSpy changed(&editor, &trovix::VideoOutputWidgetWithExcludeZones::ZoneCountChanged);
    Drag(editor, QPoint(10, 10), QPoint(100, 100));  // no picture at all
    editor.SetImage(Solid(100, 300, Qt::black));     // shown from x 150 to 249
    // The drag spans x 10..140 and the picture starts at 150, so clipping leaves nothing to add.
    // No signal may come either, since the count stays at zero.
    Drag(editor, QPoint(10, 10), QPoint(140, 200));  // beside it
    QCOMPARE(changed.count(), 0);
    QVERIFY(editor.GetZones().empty());
  }

  void SetAndClearZones() {
    trovix::VideoOutputWidgetWithExcludeZones editor;
    QSignalSpy changed(&editor, &trovix::VideoOutputWidgetWithExcludeZones::ZoneCountChanged);
    // The signal reports a change in the number of zones, so clearing an empty list stays silent
    // and setting two zones at once gives one signal.
    editor.ClearZones();
    QCOMPARE(changed.count(), 0);
    editor.SetZones({{0, 0, 10, 10}, {20, 20, 30, 30}});
    QCOMPARE(changed.count(), 1);
    // The zones are replaced although no signal comes. Code that listens to ZoneCountChanged alone
    // does not learn that a zone has moved.
    editor.SetZones({{1, 1, 10, 10}, {20, 20, 30, 30}});  // same count
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor.GetZones()[0], (vid_db::motion_detector::Rectangle{1, 1, 10, 10}));
    editor.ClearZones();
    QCOMPARE(changed.count(), 2);
    QVERIFY(editor.GetZones().empty());
  }

  // Motion in cell (3, 2) of a 4 x 3 grid covers the relative rectangle
  // (7500, 6666, 10000, 10000): points 300..399 x 200..299 of the picture.
  void PaintsTheMotionCells() {
    trovix::VideoOutputWidgetWithExcludeZones editor;
    editor.resize(400, 300);
    editor.SetImage(Solid(400, 300, Qt::black));
    std::vector<std::uint8_t> cells(12, 0);
    // Cells are stored row by row, so cell (x, y) has the index y * width + x; here 2 * 4 + 3 =
    // 11, the last of the 12.
    cells[2 * 4 + 3] = 1;
    editor.SetMotionGrid(trovix::MotionDetectionZones(cells, 4, 3));
    QImage painted = editor.grab().toImage();
    QCOMPARE(painted.pixelColor(300, 250), QColor(Qt::yellow));  // the outline
    QCOMPARE(painted.pixelColor(350, 200), QColor(Qt::yellow));
    QCOMPARE(painted.pixelColor(299, 250), QColor(Qt::black));
    QCOMPARE(painted.pixelColor(350, 199), QColor(Qt::black));
    // Looks inside the outline, at 98 x 98 points, for yellow dimmed to about (180, 180, 0). The
    // low minimum asks for some filling without fixing its pattern or density.
    int inside = 0;
    for (int y = 201; y < 299; ++y) {
      for (int x = 301; x < 399; ++x) inside += Near(painted.pixelColor(x, y), QColor(180, 180, 0)) ? 1 : 0;
    }
    QVERIFY2(inside > 100, qPrintable(QString::number(inside)));
    QCOMPARE(CountPixels(painted.copy(0, 0, 299, 300), Qt::yellow), 0);

    // A zone over the cell hides the motion there and is drawn instead.
    editor.SetZones({{7500, 6666, 10000, 10000}});
    painted = editor.grab().toImage();
    QCOMPARE(CountPixels(painted, Qt::yellow), 0);
    QVERIFY(painted.pixelColor(300, 250) != QColor(Qt::black));
    QVERIFY(painted.pixelColor(300, 250).red() > 100);

    // A zone elsewhere leaves the motion.
    editor.SetZones({{0, 0, 2500, 2500}});
    // The zone covers points 0..99 x 0..74, well away from the cell, so the yellow outline must be
    // back at its old place.
    QCOMPARE(editor.grab().toImage().pixelColor(300, 250), QColor(Qt::yellow));
  }

  void MotionGridMustFillItsCells() {
    // A 4 x 3 grid needs 12 values. With 5 the grid becomes 0 x 0, so a loop over its width and
    // height visits no cell and reads nothing past the values.
    const trovix::MotionDetectionZones short_(std::vector<std::uint8_t>(5, 1), 4, 3);
    QCOMPARE(short_.Width(), 0u);
    QCOMPARE(short_.Height(), 0u);
    // In a grid 3 wide, index 1 is cell (1, 0) and index 5 is cell (2, 1). Cell (0, 1) is index 3;
    // swapping x and y would read index 1 and wrongly find motion.
    const trovix::MotionDetectionZones grid(std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1}, 3, 2);
    QVERIFY(grid.IsMotion(1, 0));
    QVERIFY(grid.IsMotion(2, 1));
    QVERIFY(!grid.IsMotion(0, 1));
  }

  void PlaysItsOwnSound() {
    // Set up before the widget opens its sound, and takes up to 2048 bytes at a time. The 5000
    // bytes must then arrive as 2048 + 2048 + 904, which shows that the widget goes on after a
    // partial write until all is handed over.
    test_support::FakeAudioOutput sound(2048);
    trovix::VideoOutputWidget widget;
    widget.OpenAudio(8000, 1, 64);
    QCOMPARE(sound.Opened().size(), 1u);
    QCOMPARE(sound.Opened()[0].sampleSize, 16);
    widget.WriteAudio(QByteArray(5000, 'x').constData(), 5000);
    QCOMPARE(sound.Writes(), (std::vector<qint64>{2048, 2048, 904}));
    widget.StopAudio();
    QCOMPARE(sound.Closed(), 1);
    // Once stopped, further sound is dropped: the number of writes stays at 3. The last OpenAudio,
    // with 3 as its final argument, opens no output, so the count of opened ones stays at 1.
    widget.WriteAudio("x", 1);
    QCOMPARE(sound.Writes().size(), 3u);
    widget.OpenAudio(8000, 1, 3);
    QCOMPARE(sound.Opened().size(), 1u);
  }
};

// The .moc include after it is needed because the Q_OBJECT class is defined in a source file: its
// generated code has to be compiled where the class is visible.
TROVIX_QTEST_MAIN(VideoOutputWidgetTest)
#include "video_output_widget_test.moc"
