# One interface target carries the language level, warnings and defines every
# target of the project compiles with.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# The executables, the service scripts and "Resources" go together here, as
# they are installed: the programs find the rest next to themselves.
set(TROVIX_BIN_DIR ${PROJECT_BINARY_DIR}/bin)

add_library(trovix_options INTERFACE)
target_compile_options(trovix_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<COMPILE_LANGUAGE:C>:-Wno-pedantic>)
target_compile_definitions(trovix_options INTERFACE
  QT_DEPRECATED_WARNINGS
  QT_NO_CAST_TO_ASCII
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

# With TROVIX_WARNINGS_AS_ERRORS (scripts/test sets it), any compiler warning
# fails the build.
if(TROVIX_WARNINGS_AS_ERRORS)
  target_compile_options(trovix_options INTERFACE -Werror)
endif()

# The stricter warnings of the project's own code (not of Platform/, which
# stands in for libraries of other products): no C-style casts or casts that
# drop const. After trovix_use_strict_warnings(), every library that
# trovix_add_library makes in the calling directory and the ones below it
# compiles with them (its users do not); an executable there links
# trovix_strict_options itself.
add_library(trovix_strict_options INTERFACE)
target_compile_options(trovix_strict_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wcast-qual>)
macro(trovix_use_strict_warnings)
  set(TROVIX_STRICT_WARNINGS ON)
endmacro()

# The desktop's rules on top (App/ libraries and executable, their tests and
# screens): no implicit conversions between byte strings and QString,
# QStringBuilder for string concatenation, strict Qt iterators, no narrowing
# in connect.
add_library(trovix_desktop_options INTERFACE)
target_link_libraries(trovix_desktop_options INTERFACE trovix_strict_options)
target_compile_definitions(trovix_desktop_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(TROVIX_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(trovix_options INTERFACE ${_san})
  target_link_options(trovix_options INTERFACE ${_san})
endif()

# trovix_line_tables(<config>...): line tables (-g1) instead of full debug
# information in the given build types, for the code of the calling directory
# and the ones below it.
macro(trovix_line_tables)
  foreach(lang C CXX)
    foreach(config ${ARGN})
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endmacro()

# Line tables in the default build type (the tests' plain build, which the
# package is made of) and in the sanitizer build: a failure's and a
# sanitizer's stack still show function, file and line, and the crash
# reporter's symbol files need no more (dump_syms reads functions and lines).
# Full debug information made these builds about twice as large on disk and
# their compilation a quarter slower. A build for a debugger is a Debug build
# without the sanitizers, which keeps -g for the product's code.
trovix_line_tables(RELWITHDEBINFO)
if(TROVIX_SANITIZE)
  trovix_line_tables(DEBUG)
endif()

# trovix_add_library(<name> [INTERFACE] SOURCES ... [INCLUDE dir] [LIBS ...] [PUBLIC_LIBS ...])
# A static library of one folder; the folder's include root is public. LIBS
# are what its sources use; PUBLIC_LIBS only what its public headers include,
# which every user of the library then needs too.
function(trovix_add_library name)
  cmake_parse_arguments(A "INTERFACE" "INCLUDE" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(NOT A_INCLUDE)
    set(A_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_LIBS} ${A_LIBS})
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE trovix_options ${A_LIBS})
    if(TROVIX_STRICT_WARNINGS)
      target_link_libraries(${name} PRIVATE trovix_strict_options)
    endif()
  endif()
endfunction()

# trovix_use_test_code_flags(): for the code of the calling directory and the
# ones below it (tests and benchmarks: compiled by every test run, never
# shipped), no optimisation instead of -O2 in a RelWithDebInfo build, and line
# tables in a Debug build too: that code compiles in about half the time, and
# a failure still shows file and line. (-Og would be slower to compile, and
# makes GCC warn falsely inside msgpack's headers.) The product's code keeps
# the build type's flags; scripts/bench measures a Release build, which this
# leaves as it is.
macro(trovix_use_test_code_flags)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-O2( |$)" "\\1-O0\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  trovix_line_tables(DEBUG)
endmacro()

# Test programs link with lld where it is installed (scripts/setup installs
# it): a test program with most of the libraries links in about a third of
# the time. The product's and the benchmarks' programs keep the system
# linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TROVIX_HAVE_LLD)
