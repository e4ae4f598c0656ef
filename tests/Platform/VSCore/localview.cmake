# The local view: its password, request rules and service on loopback, its
# streams fed from the test clip (live through a hub the test writes, played
# from the clip recorded into an archive).
trovix_add_gtest(PlatformVSCoreLocalViewTest
  SOURCES
    localview/connection_gate_test.cpp
    localview/http_rules_test.cpp
    localview/local_view_password_test.cpp
    localview/local_view_service_test.cpp
    localview/socket_stall.cpp
    localview/websocket_frames_test.cpp
  LIBS PlatformVSCoreLocalView PlatformVSCoreLocalViewPassword PlatformVSCore Boost::headers OpenSSL::SSL
       OpenSSL::Crypto JsonCpp::JsonCpp TestSupportLocalView TestSupportArchiveClip TestSupportMedia
       AllocationTracker
  FIXTURES media_clip)
target_include_directories(PlatformVSCoreLocalViewTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/localview/src)
target_compile_definitions(PlatformVSCoreLocalViewTest PRIVATE TROVIX_TEST_CAMERA_CLIP="${TROVIX_TEST_CAMERA_CLIP}")

# The page in Debian's Chromium driven by playwright-core (both from
# scripts/setup); its screenshots go where scripts/screens puts the others.
# The service serves the counter clip recorded into an archive, looped as a
# live stream and exported by the server's own export.
set(local_view_live_clip ${PROJECT_BINARY_DIR}/tests/clips/counter_320x240_300s.mp4)
trovix_add_gtest(PlatformVSCoreLocalViewBrowserTest
  SOURCES localview/local_view_browser_test.cpp
  LIBS PlatformVSCoreLocalView PlatformVSCoreLocalViewPassword PlatformVSCoreStreamer PlatformLocalArc
       TestSupportArchiveClip TestSupportLoopingCamera VideoServerHeadless JsonCpp::JsonCpp
  FIXTURES counter_clip)
target_compile_definitions(PlatformVSCoreLocalViewBrowserTest PRIVATE
  TROVIX_NODE="${TROVIX_NODE}"
  TROVIX_TOOLS_DIR="${TROVIX_TOOLS_DIR}"
  TROVIX_LOCAL_VIEW_WALK="${PROJECT_SOURCE_DIR}/tests/support/browser/local_view_walk.js"
  TROVIX_SCREENS_DIR="${PROJECT_BINARY_DIR}/screens"
  TROVIX_TEST_COUNTER_CLIP="${TROVIX_TEST_COUNTER_CLIP}"
  TROVIX_TEST_CAMERA_CLIP="${TROVIX_TEST_CAMERA_CLIP}"
  TROVIX_LOCAL_VIEW_LIVE_CLIP="${local_view_live_clip}"
  TROVIX_LOOPBACK_RTSP_CAMERA="$<TARGET_FILE:loopback_rtsp_camera>"
  VIDEOSERVERD_EXECUTABLE="$<TARGET_FILE:videoserverd>")
# The page watching videoserverd, whose camera (the loopback RTSP server in a
# process of its own) serves the counter clip long enough to outlast the walk.
add_test(NAME local_view_live_clip COMMAND ${PROJECT_SOURCE_DIR}/tests/support/make_counter_clip.sh 300
         ${local_view_live_clip})
set_tests_properties(local_view_live_clip PROPERTIES FIXTURES_SETUP counter_clip)
add_dependencies(PlatformVSCoreLocalViewBrowserTest videoserverd loopback_rtsp_camera)

# The streams read by npm's `ws` (from scripts/setup), a strict client that
# is not ours, over HTTP and HTTPS.
trovix_add_gtest(PlatformVSCoreLocalViewStrictClientTest
  SOURCES localview/strict_client_test.cpp
  LIBS PlatformVSCoreLocalView PlatformVSCoreLocalViewPassword PlatformLocalArc TestSupportArchiveClip
       TestSupportLoopingCamera JsonCpp::JsonCpp OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(PlatformVSCoreLocalViewStrictClientTest PRIVATE
  TROVIX_NODE="${TROVIX_NODE}"
  TROVIX_TOOLS_DIR="${TROVIX_TOOLS_DIR}"
  TROVIX_STRICT_CLIENT="${CMAKE_CURRENT_SOURCE_DIR}/localview/strict_client.js")

# The page in Chromium played across a recording's damage and a hole that
# lost packets left, then the server stopped under it (the counter clip,
# packets dropped and one damaged, recorded into an archive).
trovix_add_gtest(PlatformVSCoreLocalViewGapBrowserTest
  SOURCES localview/local_view_gap_browser_test.cpp
  LIBS PlatformVSCoreLocalView PlatformVSCoreLocalViewPassword PlatformLocalArc TestSupportArchiveClip
       JsonCpp::JsonCpp
  FIXTURES counter_clip)
target_compile_definitions(PlatformVSCoreLocalViewGapBrowserTest PRIVATE
  TROVIX_NODE="${TROVIX_NODE}"
  TROVIX_TOOLS_DIR="${TROVIX_TOOLS_DIR}"
  TROVIX_GAP_WALK="${PROJECT_SOURCE_DIR}/tests/support/browser/local_view_gap_walk.js"
  TROVIX_SCREENS_DIR="${PROJECT_BINARY_DIR}/screens"
  TROVIX_TEST_COUNTER_CLIP="${TROVIX_TEST_COUNTER_CLIP}")

# The page's rules (its live and playback state, its reading of fragmented
# MP4) under Node's own test runner: tables of sequences and random ones in
# worlds whose server behaves as the real one (TROVIX_PAGE_SEEDS=<count> tries
# more seeds), and the traces recorded from a real server kept in step with
# those worlds.
set(local_view_page_tests fmp4.test.mjs live_rules.test.mjs playback_rules.test.mjs media_pipe.test.mjs
    traces.test.mjs)
list(TRANSFORM local_view_page_tests PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/localview/page/)
add_test(NAME local_view_page_rules COMMAND ${TROVIX_NODE} --test ${local_view_page_tests})
set_tests_properties(local_view_page_rules PROPERTIES ENVIRONMENT "TZ=UTC")
# The traces recorded anew from videoserverd, its camera the loopback RTSP
# server in a process of its own, and checked as the committed ones are.
add_test(NAME local_view_page_traces
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/localview/page/traces/rerecord.sh ${TROVIX_NODE}
                 $<TARGET_FILE:videoserverd> $<TARGET_FILE:loopback_rtsp_camera> ${local_view_live_clip}
                 ${TROVIX_TOOLS_DIR}/node_modules)
set_tests_properties(local_view_page_traces PROPERTIES FIXTURES_REQUIRED counter_clip TIMEOUT 900)
