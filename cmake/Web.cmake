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
target_link_libraries(starsim_toolkit_web PUBLIC starsim_toolkit_api)

set(web_out ${CMAKE_CURRENT_BINARY_DIR}/page)
add_executable(starsim-web web/page.cpp)
target_compile_options(starsim-web PRIVATE -fexceptions)
target_link_libraries(starsim-web PRIVATE starsim_program starsim_help starsim_toolkit_web)
set_target_properties(starsim-web PROPERTIES OUTPUT_NAME starsim SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_out})

# The run's yields hand control back to the browser through Asyncify, which
# instruments every function that can be on the stack there. The sweep is
# left alone so that a pass runs at full speed: its indirect calls (the
# kernels, through pointers) never reach a yield. Names as in the
# WebAssembly names section, with emscripten's stand-ins for characters a
# command line mangles ('.' for a space, '?' for a comma, '#' for an
# ampersand).
set(web_plain_functions
  "starsim::AdvanceStars(starsim::RunContext#)"
  "starsim::ReferenceTurn(int?.starsim::RunContext#)")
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

# The page's own files and the font, copied next to the program.
set(web_copies)
foreach(file index.html page.js page.css)
  add_custom_command(OUTPUT ${web_out}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${file} ${web_out}/${file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${file})
  list(APPEND web_copies ${web_out}/${file})
endforeach()
set(web_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
add_custom_command(OUTPUT ${web_out}/DejaVuSans.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${web_font} ${web_out}/DejaVuSans.ttf
  DEPENDS ${web_font})
list(APPEND web_copies ${web_out}/DejaVuSans.ttf)
add_custom_target(starsim-web-files ALL DEPENDS ${web_copies})

# What drives runs without a person has no place in the page.
set_target_properties(starsim_pass_driver starsim_toolkit_memory PROPERTIES EXCLUDE_FROM_ALL TRUE)
