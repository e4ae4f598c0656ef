# The standard minidump reader tools (npm package "minidump") live in the
# repository's tools folder, installed by scripts/setup.
set(TROVIX_TOOLS_DIR "${PROJECT_SOURCE_DIR}/.tools" CACHE PATH "Folder with the npm tools (minidump readers)")

# A small minidump reader and runners for crash children and the reader tools.
add_library(BreakpadTestSupport STATIC minidump_reader.cpp minidump_tools.cpp)
target_include_directories(BreakpadTestSupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(BreakpadTestSupport PRIVATE TROVIX_TOOLS_DIR="${TROVIX_TOOLS_DIR}")
target_link_libraries(BreakpadTestSupport PUBLIC trovix_options TestSupport)
