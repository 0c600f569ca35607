# The browser page, built with emscripten (emcmake cmake ..., scripts/web.sh):
# the program's libraries (cmake/Libraries.cmake) from the same sources as
# the desktop program, on the browser toolkit (platform/web), with the
# page's files around them, everything in one folder that a plain web
# server serves.

# 128-bit SIMD for the sweep's kernel. Exceptions only where they are
# thrown or caught (the formats, the saved runs, the page): in this build a
# call that an exception could pass with a destructor waiting goes through a
# JavaScript trampoline, and a pass makes many calls; the runtime and the
# engine neither throw nor catch.
foreach(target starsim_runtime starsim_engine)
  target_compile_options(${target} PRIVATE -msimd128 -fno-exceptions)
endforeach()
foreach(target starsim_formats starsim_windows)
  target_compile_options(${target} PRIVATE -msimd128 -fexceptions)
endforeach()

target_compile_options(starsim_help PRIVATE -fexceptions)

add_library(starsim_toolkit_web STATIC platform/web/toolkit_web.cpp)
starsim_expose_headers(starsim_toolkit_web PUBLIC platform/web/toolkit_web.h)
target_compile_options(starsim_toolkit_web PRIVATE -fexceptions)
target_link_libraries(starsim_toolkit_web PUBLIC starsim_toolkit_api starsim_view)

set(web_out ${CMAKE_CURRENT_BINARY_DIR}/page)
set(web_program ${CMAKE_CURRENT_BINARY_DIR}/program)
add_executable(starsim-web web/page.cpp web/graphs.cpp web/page_view.cpp web/page_record.cpp)
target_compile_options(starsim-web PRIVATE -fexceptions)
target_link_libraries(starsim-web PRIVATE starsim_program starsim_help starsim_graphs_recorder starsim_view_stars
  starsim_recording starsim_toolkit_web)
# The Graphs window's rows and layout: exceptions as in the formats they call.
target_compile_options(starsim_graphs_history PRIVATE -fexceptions)
target_compile_options(starsim_graphs_recorder PRIVATE -fexceptions)
target_compile_options(starsim_recording PRIVATE -fexceptions)
set_target_properties(starsim-web PROPERTIES OUTPUT_NAME starsim SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_program})

# The run's yields hand control back to the browser through Asyncify, which
# instruments every function that can be on the stack there. The sweep is
# left alone so that a pass runs at full speed: its indirect calls (the
# kernels, through pointers) never reach a yield. Names as in the
# WebAssembly names section, with emscripten's stand-ins for characters a
# command line mangles ('.' for a space, '?' for a comma, '#' for an
# ampersand).
# The Graphs' rows and layout never yield either (they run between two
# passes and return before any wait); left plain, they cost a fraction of
# the bytes (the layout calls the page's text measure through a pointer).
set(web_plain_functions
  "starsim::AdvanceStars(starsim::RunContext#)"
  "starsim::ReferenceTurn(int?.starsim::RunContext#)"
  "starsim::graphs::*"
  "starsim::page_graphs::*"
  "starsim_graphs_*")
list(JOIN web_plain_functions "','" web_plain_list)
# STARSIM_WEB_LINK_EXTRA: more link options, for measurements
# (--profiling-funcs keeps the function names for a browser's profiler).
set(STARSIM_WEB_LINK_EXTRA "" CACHE STRING "Extra link options of the page")
target_link_options(starsim-web PRIVATE
  -fexceptions
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['web_sleep']"
  "-sASYNCIFY_REMOVE=['${web_plain_list}']"
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH
  -sENVIRONMENT=web
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['ccall','UTF8ToString','FS','HEAPU8']"
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/toolkit_web.js
  ${STARSIM_WEB_LINK_EXTRA})
set_property(TARGET starsim-web APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/toolkit_web.js)

# The page: its own files, the program, the font cut to the characters the
# texts below show, the icons, the offline copy (web/assemble.py, with
# Debian's Python: fontTools, Pillow; rsvg-convert for the icons).
find_program(STARSIM_WEB_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(web_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(web_icon ${CMAKE_CURRENT_SOURCE_DIR}/packaging/starsim.svg)
file(GLOB web_texts CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/help_text.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/graphs_*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/*.js ${CMAKE_CURRENT_SOURCE_DIR}/web/page.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/web/graphs.cpp ${CMAKE_CURRENT_SOURCE_DIR}/web/page_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/view_stars.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lessons/*.json)
# Every file in web/ but the program's source goes into the page.
file(GLOB web_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*)
list(FILTER web_sources EXCLUDE REGEX "\\.(cpp|h)$")
set(web_files)
foreach(file index.html page.js graphs.js view.js editor.js page.css loader.js sw.js manifest.webmanifest DejaVuSans.woff2 icon-32.png
    starsim.js
    starsim.js.gz starsim.wasm starsim.wasm.gz icon-192.png icon-512.png favicon.ico)
  list(APPEND web_files ${web_out}/${file})
endforeach()
# A file the page keeps unchanged keeps its time (a server then answers
# "not modified"): the stamp tells the build that the page is up to date.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page.stamp
  BYPRODUCTS ${web_files} ${CMAKE_CURRENT_BINARY_DIR}/font-coverage.json
  COMMAND ${STARSIM_WEB_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/web/assemble.py
    --source ${CMAKE_CURRENT_SOURCE_DIR}/web --program ${web_program} --font ${web_font} --icon ${web_icon}
    --out ${web_out} --coverage ${CMAKE_CURRENT_BINARY_DIR}/font-coverage.json --texts ${web_texts}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/page.stamp
  DEPENDS starsim-web ${web_sources} ${web_texts} ${web_font} ${web_icon}
  COMMENT "Putting the page together in ${web_out}"
  VERBATIM)
add_custom_target(starsim-web-files ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/page.stamp)

# What drives runs without a person has no place in the page.
set_target_properties(starsim_pass_driver starsim_toolkit_memory PROPERTIES EXCLUDE_FROM_ALL TRUE)
