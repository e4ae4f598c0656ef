# The local view's media. The clip's packets are read with FFmpeg linked
# into the tests (the library itself loads it when first used).
trovix_add_gtest(vscore_streamer_test
  SOURCES streamer/fmp4_muxer_test.cpp streamer/live_hub_test.cpp streamer/archive_player_test.cpp
    streamer/timeline_test.cpp
  LIBS PlatformVSCoreStreamer TestSupportAnnexBClip TestSupportMedia LibUtils PlatformVSCore
  FIXTURES media_clip)
