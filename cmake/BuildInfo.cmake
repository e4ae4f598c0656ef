# Build information, compiled into TrovixBuildInfo (Lib/BuildInfo), which
# the media-core adapter and the desktop link: version, source revision, build
# date and time, product name. The project's version is the one version of
# both programs.
# The generated source changes only when the checkout's commit changes (the
# project is configured again then): a configure of the same commit writes
# the same text, and configure_file leaves an unchanged file alone, so
# nothing is compiled or linked again.
set(TROVIX_PRODUCT_NAME "Korvane Server")

foreach(part MAJOR MINOR PATCH TWEAK)
  set(TROVIX_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(TROVIX_VERSION_${part} STREQUAL "")
    set(TROVIX_VERSION_${part} 0)
  endif()
endforeach()

set(TROVIX_GIT_REVISION "0000000000000000000000000000000000000000")
# When the sources were made, in seconds since 1970: the commit's time, else
# the time of the build information's template.
file(TIMESTAMP "${PROJECT_SOURCE_DIR}/Lib/BuildInfo/build_info/build_info.cpp.in" source_epoch "%s" UTC)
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
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE commit_epoch RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0 AND commit_epoch MATCHES "^[0-9]+$")
        set(source_epoch "${commit_epoch}")
      endif()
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

# "Jan  5 2026" (day padded with a blank) and "14:03:09" in UTC, of the time
# above: the same for every configure of one commit. SOURCE_DATE_EPOCH, when
# the environment sets it, fixes them instead.
set(had_source_date_epoch FALSE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(had_source_date_epoch TRUE)
else()
  set(ENV{SOURCE_DATE_EPOCH} "${source_epoch}")
endif()
string(TIMESTAMP TROVIX_BUILD_MONTH "%b" UTC)
string(TIMESTAMP TROVIX_BUILD_DAY "%d" UTC)
string(TIMESTAMP TROVIX_BUILD_YEAR "%Y" UTC)
string(REGEX REPLACE "^0" " " TROVIX_BUILD_DAY "${TROVIX_BUILD_DAY}")
set(TROVIX_BUILD_DATE "${TROVIX_BUILD_MONTH} ${TROVIX_BUILD_DAY} ${TROVIX_BUILD_YEAR}")
string(TIMESTAMP TROVIX_BUILD_TIME "%H:%M:%S" UTC)
if(NOT had_source_date_epoch)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

set(TROVIX_BUILD_INFO_SOURCE "${PROJECT_BINARY_DIR}/generated/build_info.cpp")
configure_file("${PROJECT_SOURCE_DIR}/Lib/BuildInfo/build_info/build_info.cpp.in"
  "${TROVIX_BUILD_INFO_SOURCE}" @ONLY)
