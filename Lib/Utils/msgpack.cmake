# Texts out of msgpack objects.
list(APPEND LIBUTILS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils/msgpack_text.cpp)
list(APPEND LIBUTILS_LIBS msgpackc-cxx)
