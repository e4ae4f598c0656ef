# Build information, compiled into TrovixBuildInfo (Server/), which the
# media-core adapter and the desktop link: version, source revision, build
# date and time, product name.
# The generated source changes when the checkout's commit changes, so the
# project is configured again then.
set(TROVIX_PRODUCT_NAME "Korvane Server")

foreach(part MAJOR MINOR PATCH TWEAK)
  set(TROVIX_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(TROVIX_VERSION_${part} STREQUAL "")
    set(TROVIX_VERSION_${part} 0)
  endif()
endforeach()

set(TROVIX_GIT_REVISION "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE revision RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
    string(LENGTH "${revision}" length)
    if(length EQUAL 40)
      set(TROVIX_GIT_REVISION "${revision}")
    endif()
  endif()
  # HEAD and the branch it names: a commit changes one of them.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE head_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(watched "${head_file}")
  if(branch)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path "${branch}"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE branch_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND watched "${branch_file}")
  endif()
  foreach(file IN LISTS watched)
    if(file AND NOT IS_ABSOLUTE "${file}")
      set(file "${PROJECT_SOURCE_DIR}/${file}")
    endif()
    if(file AND EXISTS "${file}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
endif()

# "Jan  5 2026" (day padded with a blank) and "14:03:09", local time
# (SOURCE_DATE_EPOCH, when set, fixes them).
string(TIMESTAMP TROVIX_BUILD_MONTH "%b")
string(TIMESTAMP TROVIX_BUILD_DAY "%d")
string(TIMESTAMP TROVIX_BUILD_YEAR "%Y")
string(REGEX REPLACE "^0" " " TROVIX_BUILD_DAY "${TROVIX_BUILD_DAY}")
set(TROVIX_BUILD_DATE "${TROVIX_BUILD_MONTH} ${TROVIX_BUILD_DAY} ${TROVIX_BUILD_YEAR}")
string(TIMESTAMP TROVIX_BUILD_TIME "%H:%M:%S")

set(TROVIX_BUILD_INFO_SOURCE "${PROJECT_BINARY_DIR}/generated/build_info.cpp")
configure_file("${PROJECT_SOURCE_DIR}/Server/video_server_lite/build_info.cpp.in"
  "${TROVIX_BUILD_INFO_SOURCE}" @ONLY)
