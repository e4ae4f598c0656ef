# A stream's description as a fragment's head.
trovix_add_gtest(PlatformVSCoreTest SOURCES fragment_head/fragment_head_test.cpp LIBS PlatformVSCoreFragmentHead)
