// The desktop program's webcam handles over the media core's grabbers.
#include <gtest/gtest.h>

#include <QString>

#include "common/Webcam.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"

namespace {

// The simulated webcam list is set through free functions, not through an object of the test, so
// it would outlast the test that set it. TearDown also runs after a failed ASSERT.
class WebcamTest : public testing::Test {
 protected:
  void TearDown() override { webcam_grabber::testing::Reset(); }
};

TEST_F(WebcamTest, EnumeratesTheGrabbersInOrder) {
  // Starts with one null entry: the list must be replaced, not appended to, to end up empty.
  std::vector<std::shared_ptr<webcam::Webcam>> webcams(1);
  webcam_grabber::testing::SetWebcams({});
  ASSERT_TRUE(webcam::Webcam::Enumerate(webcams));
  EXPECT_TRUE(webcams.empty());

  webcam_grabber::testing::SetWebcams(
      {{"Kamera Büro", "/dev/video0", "usb-1", {{640, 480}, {320, 240}}}, {"Second", "/dev/video1", "usb-2", {}}});
  ASSERT_TRUE(webcam::Webcam::Enumerate(webcams));
  ASSERT_EQ(webcams.size(), 2u);
  const std::wstring name = webcams[0]->GetName();
  // In UTF-8 the name takes 12 bytes, as ü needs two.
  EXPECT_EQ(name.size(), 11u);  // one element per code point
  EXPECT_EQ(QString::fromStdWString(name).toUtf8().toStdString(), "Kamera Büro");
  EXPECT_EQ(webcams[1]->GetDeviceLink(), L"/dev/video1");
  EXPECT_EQ(webcams[1]->GetId(), L"usb-2");
  webcam::Webcam::Resolutions sizes;
  EXPECT_TRUE(webcams[0]->GetSupportedResolutions(sizes));
  EXPECT_EQ(sizes.size(), 2u);
  // Starting from -1 shows that the zeros were written by the call: no size has been set yet.
  int width = -1, height = -1;
  EXPECT_TRUE(webcams[0]->GetResolution(width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_TRUE(webcams[0]->SetResolution(640, 480));
  webcams[0]->GetResolution(width, height);
  EXPECT_EQ(width, 640);

  // With true as second argument the enumeration itself fails, unlike the empty list above, which
  // succeeds.
  webcam_grabber::testing::SetWebcams({}, true);
  EXPECT_FALSE(webcam::Webcam::Enumerate(webcams));
  EXPECT_EQ(webcams.size(), 2u);  // left as it was
}

}  // namespace
