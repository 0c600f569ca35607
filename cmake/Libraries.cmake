# The program's libraries, one per layer, and which may use which:
#
#   starsim_runtime        platform/runtime, pace, picture   numbers, text, random, clock, the pace of passes
#   starsim_toolkit_api    platform/toolkit.h                the windowing operations (declared only)
#   starsim_view           platform/view                     the display's view: zoom, pan, follow, its image
#   starsim_engine         engine/          -> runtime       the simulation; reports through engine/report.h
#   starsim_formats        formats/         -> engine        dump, snapshot, setup and lessons, PNG, GIF, series,
#                                                            the output writer
#   starsim_windows        windows/         -> engine, formats, toolkit_api
#                                                            the three windows; implements the engine's reports
#   starsim_program        the windows linked whole, with all they use (the engine's reports resolve there)
#   starsim_toolkit_memory platform/toolkit_memory -> toolkit_api
#   starsim_pass_driver    tools/pass_driver -> program, toolkit_memory
#                                                            drives a run without a person (runner, tests, benchmarks)
#   starsim_setup_editor   app/setup_editor -> formats, view  the setup editor's model (no toolkit)
#
# Each library exposes exactly its own headers: its include root (in the
# build tree) holds links to them under their folder names, and nothing else
# is on the include path of those who link it. So an engine file that
# includes a window header, or a format that includes one, does not build.
#
# Included by the top-level CMakeLists.txt and by the fuzz build
# (tests/fuzz), which compiles the same libraries with its own flags. Needs
# STARSIM_SOURCE_DIR.

# Links `headers` (paths below the source root) into the include root of
# `target`, PUBLIC (or INTERFACE for an interface library).
function(starsim_expose_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS ARGN)
    cmake_path(GET header PARENT_PATH folder)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${STARSIM_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# Every header of a folder (not of its subfolders).
function(starsim_headers out folder)
  file(GLOB found RELATIVE ${STARSIM_SOURCE_DIR} CONFIGURE_DEPENDS
    ${STARSIM_SOURCE_DIR}/${folder}/*.h ${STARSIM_SOURCE_DIR}/${folder}/*.inc)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Header-only libraries: the system's (stb is found on the default path). A
# browser build cannot have the system's /usr/include on its include path:
# it gets copies of those headers alone.
if(EMSCRIPTEN)
  set(starsim_web_third ${CMAKE_BINARY_DIR}/third/include)
  foreach(dir nlohmann fmt)
    file(COPY /usr/include/${dir} DESTINATION ${starsim_web_third})
  endforeach()
  file(COPY /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h DESTINATION ${starsim_web_third}/stb)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${starsim_web_third})
else()
  find_package(nlohmann_json REQUIRED)
  # Only the tests: they decode the animations, and hold the program's own
  # GIF coder to giflib's bytes.
  find_package(GIF REQUIRED)
endif()

# The program's version, for what it writes and says about itself.
configure_file(${STARSIM_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/starsim/version.h @ONLY)
add_library(starsim_version INTERFACE)
target_include_directories(starsim_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

add_library(starsim_runtime STATIC
  ${STARSIM_SOURCE_DIR}/platform/runtime.cpp
  ${STARSIM_SOURCE_DIR}/platform/mersenne_twister.cpp
  ${STARSIM_SOURCE_DIR}/platform/pace.cpp)
starsim_expose_headers(starsim_runtime PUBLIC platform/runtime.h platform/pace.h platform/picture.h
  platform/mersenne_twister.h platform/number_text.h)
if(EMSCRIPTEN)
  # No floating-point to_chars in that standard library: the other route.
  target_sources(starsim_runtime PRIVATE ${STARSIM_SOURCE_DIR}/platform/number_text.cpp)
  target_link_libraries(starsim_runtime PRIVATE nlohmann_json::nlohmann_json)
endif()

add_library(starsim_toolkit_api INTERFACE)
starsim_expose_headers(starsim_toolkit_api INTERFACE platform/toolkit.h)
target_link_libraries(starsim_toolkit_api INTERFACE starsim_runtime)

# The display's view (no toolkit): the desktop's widget and the page share it.
add_library(starsim_view STATIC ${STARSIM_SOURCE_DIR}/platform/view.cpp)
starsim_expose_headers(starsim_view PUBLIC platform/view.h)

file(GLOB engine_sources CONFIGURE_DEPENDS ${STARSIM_SOURCE_DIR}/engine/*.cpp)
add_library(starsim_engine STATIC ${engine_sources})
starsim_headers(engine_headers engine)
starsim_expose_headers(starsim_engine PUBLIC ${engine_headers})
target_link_libraries(starsim_engine PUBLIC starsim_runtime)
# The diagnostics' pair sum runs its square roots in vector lanes, which the
# compiler does only when sqrt need not set errno (its arguments are never
# negative anyway). The results are the same correctly rounded values.
set_source_files_properties(${STARSIM_SOURCE_DIR}/engine/diagnostics.cpp PROPERTIES COMPILE_OPTIONS -fno-math-errno)

file(GLOB formats_sources CONFIGURE_DEPENDS ${STARSIM_SOURCE_DIR}/formats/*.cpp)
# The built-in lessons (lessons/*.json) are compiled into the formats, so
# that every program has them without looking for a file: the build writes
# their table whenever one changes. A lesson is one string, longer than the
# 64 KiB the standard asks every compiler to take (the ones here take it).
file(GLOB lesson_files CONFIGURE_DEPENDS ${STARSIM_SOURCE_DIR}/lessons/*.json)
list(SORT lesson_files)
string(REPLACE ";" "|" lesson_list "${lesson_files}")
set(lesson_table ${CMAKE_BINARY_DIR}/generated/lesson_table.cpp)
add_custom_command(OUTPUT ${lesson_table}
  COMMAND ${CMAKE_COMMAND} -DOUT=${lesson_table} -DLESSONS=${lesson_list}
          -P ${STARSIM_SOURCE_DIR}/cmake/EmbedLessons.cmake
  DEPENDS ${lesson_files} ${STARSIM_SOURCE_DIR}/cmake/EmbedLessons.cmake
  COMMENT "Compiling in the lessons"
  VERBATIM)
set_source_files_properties(${lesson_table} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
add_library(starsim_formats STATIC ${formats_sources} ${lesson_table})
starsim_headers(formats_headers formats)
starsim_expose_headers(starsim_formats PUBLIC ${formats_headers})
target_link_libraries(starsim_formats PUBLIC starsim_engine nlohmann_json::nlohmann_json)

file(GLOB windows_sources CONFIGURE_DEPENDS ${STARSIM_SOURCE_DIR}/windows/*.cpp)
add_library(starsim_windows STATIC ${windows_sources})
starsim_headers(windows_headers windows)
starsim_expose_headers(starsim_windows PUBLIC ${windows_headers})
target_link_libraries(starsim_windows PUBLIC starsim_engine starsim_formats starsim_toolkit_api
  PRIVATE starsim_version)

# The engine calls its reports, which the windows define. The windows'
# library is linked whole, so they are there whatever order the linker meets
# the archives in (it is a few small objects).
if(NOT CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED)
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
endif()
add_library(starsim_program INTERFACE)
target_link_libraries(starsim_program INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,starsim_windows>")

add_library(starsim_toolkit_memory STATIC ${STARSIM_SOURCE_DIR}/platform/toolkit_memory.cpp)
starsim_expose_headers(starsim_toolkit_memory PUBLIC platform/toolkit_memory.h)
target_link_libraries(starsim_toolkit_memory PUBLIC starsim_toolkit_api)

add_library(starsim_pass_driver STATIC ${STARSIM_SOURCE_DIR}/tools/pass_driver.cpp)
starsim_expose_headers(starsim_pass_driver PUBLIC tools/pass_driver.h)
target_link_libraries(starsim_pass_driver PUBLIC starsim_program starsim_toolkit_memory)

# The setup editor's model (no toolkit): the setup being edited, hit tests,
# add, move, velocity, mass, delete and selection, tested without a display.
add_library(starsim_setup_editor STATIC ${STARSIM_SOURCE_DIR}/app/setup_editor.cpp)
starsim_expose_headers(starsim_setup_editor PUBLIC app/setup_editor.h)
target_link_libraries(starsim_setup_editor PUBLIC starsim_formats starsim_view)
