// The webcam grabbers: the machine's V4L2 capture nodes, and the script that
// replaces them in tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "test_paths.h"

namespace {

using Grabbers = std::vector<std::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>;

class WebcamGrabberTest : public testing::Test {
 protected:
  // The script and the device root are set through free functions and outlive a test, so they are
  // reset for the next one.
  void TearDown() override { webcam_grabber::testing::Reset(); }
  const std::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory> factory_ =
      webcam_grabber::FindWebcamGrabberFactory(nullptr);
};

TEST_F(WebcamGrabberTest, TheScriptWinsUntilReset) {
  ASSERT_NE(factory_, nullptr);
  EXPECT_EQ(webcam_grabber::FindWebcamGrabberFactory("v4l2"), nullptr);
  webcam_grabber::testing::SetWebcams({{"Cam", "/dev/video0", "usb-1", {{640, 480}}}});
  Grabbers grabbers;
  EXPECT_TRUE(factory_->EnumerateGrabbers(grabbers));
  ASSERT_EQ(grabbers.size(), 1u);
  EXPECT_EQ(grabbers[0]->GetName(), "Cam");
  EXPECT_EQ(grabbers[0]->GetDeviceLink(), "/dev/video0");
  EXPECT_EQ(grabbers[0]->GetId(), "usb-1");
  std::vector<std::pair<unsigned, unsigned>> sizes;
  grabbers[0]->GetSupportedResolutions(sizes);
  EXPECT_EQ(sizes, (std::vector<std::pair<unsigned, unsigned>>{{640, 480}}));

  // An empty script is a successful listing without webcams; only the second argument, true, makes
  // the listing fail.
  webcam_grabber::testing::SetWebcams({});
  grabbers.clear();
  EXPECT_TRUE(factory_->EnumerateGrabbers(grabbers));
  EXPECT_TRUE(grabbers.empty());
  webcam_grabber::testing::SetWebcams({}, true);
  EXPECT_FALSE(factory_->EnumerateGrabbers(grabbers));
  // The failed listing counts too, while the factory lookups do not.
  EXPECT_EQ(webcam_grabber::testing::EnumerationCount(), 3);
}

// Nodes that are no V4L2 devices, however they are named or linked, give no
// webcam; a device directory that cannot be read fails the listing.
TEST_F(WebcamGrabberTest, TheMachinesNodesListOnlyCaptureDevices) {
  test_support::TempDir root;
  // A regular file with a node's name: the name alone must not make it a webcam.
  std::ofstream(root.File("video0")) << "not a device";
  std::ofstream(root.File("video1x")) << "not a node name";
  ASSERT_EQ(::mkdir(root.File("v4l").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(root.File("v4l/by-id").c_str(), 0755), 0);
  // The target is resolved from v4l/by-id, so two levels up lead to the video0 file in the root.
  ASSERT_EQ(::symlink("../../video0", root.File("v4l/by-id/usb-cam-video-index0").c_str()), 0);
  webcam_grabber::testing::SetDeviceRoot(root.Path());
  Grabbers grabbers;
  EXPECT_TRUE(factory_->EnumerateGrabbers(grabbers));
  EXPECT_TRUE(grabbers.empty());

  // A root that is missing is a failure, unlike the readable root above that merely holds no
  // webcam.
  webcam_grabber::testing::SetDeviceRoot(root.File("missing"));
  EXPECT_FALSE(factory_->EnumerateGrabbers(grabbers));
}

}  // namespace
