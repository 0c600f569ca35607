# The browser page, built with emscripten (emcmake cmake ..., scripts/web.sh):
# the engine, the windows and the formats from the same sources as the
# desktop program, on the browser toolkit (platform/web), with the page's
# files around them, everything in one folder that a plain web server serves.
#
# Debian's header-only libraries come along as copies: the system's
# /usr/include cannot be on the include path of another target.
set(web_third ${CMAKE_CURRENT_BINARY_DIR}/third/include)
foreach(dir nlohmann fmt)
  file(COPY /usr/include/${dir} DESTINATION ${web_third})
endforeach()
file(COPY /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h DESTINATION ${web_third}/stb)
add_library(web_third INTERFACE)
target_include_directories(web_third SYSTEM INTERFACE ${web_third})

# 128-bit SIMD for the sweep's kernel; exceptions, which the formats and the
# page use to report a refused file. The engine, the windows and the runtime
# neither throw nor catch, and are built without them: in this build a call
# that an exception could pass with a destructor waiting goes through a
# JavaScript trampoline, and a pass makes many calls.
set(web_flags -msimd128 -fexceptions)
foreach(target starsim_runtime starsim_core)
  target_compile_options(${target} PRIVATE -msimd128 -fno-exceptions)
endforeach()
target_sources(starsim_runtime PRIVATE platform/number_text.cpp)
target_link_libraries(starsim_runtime PRIVATE web_third)

add_library(starsim_web_formats STATIC formats/dump.cpp formats/png.cpp formats/snapshot.cpp formats/output_file.cpp)
target_compile_options(starsim_web_formats PRIVATE ${web_flags})
target_link_libraries(starsim_web_formats PUBLIC starsim_core web_third)

add_library(starsim_web_help STATIC app/help_text.cpp)
target_compile_options(starsim_web_help PRIVATE ${web_flags})
target_link_libraries(starsim_web_help PUBLIC starsim_core)

set(web_out ${CMAKE_CURRENT_BINARY_DIR}/page)
add_executable(starsim-web web/page.cpp platform/web/toolkit_web.cpp)
target_compile_options(starsim-web PRIVATE ${web_flags})
target_link_libraries(starsim-web PRIVATE starsim_web_formats starsim_web_help starsim_core web_third)
set_target_properties(starsim-web PROPERTIES OUTPUT_NAME starsim SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_out})

# The run's yields hand control back to the browser through Asyncify. Only
# the functions that can be on the stack at such a yield are instrumented
# (the analysis finds them); the sweep and everything below it are left
# alone, so a pass runs at full speed: their indirect calls (the kernels,
# through pointers) never reach a yield.
# Names as in the WebAssembly names section, with emscripten's stand-ins
# for characters a command line mangles ('.' for a space, '?' for a comma,
# '#' for an ampersand).
set(web_plain_functions
  "starsim::AdvanceStars(starsim::RunContext#)"
  "starsim::ReferenceTurn(int?.starsim::RunContext#)")
list(JOIN web_plain_functions "','" web_plain_list)
set(web_link_flags
  -fexceptions
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['web_sleep']"
  "-sASYNCIFY_REMOVE=['${web_plain_list}']"
  -sASYNCIFY_STACK_SIZE=65536
  ${STARSIM_WEB_LINK_EXTRA}
  -sALLOW_MEMORY_GROWTH
  -sENVIRONMENT=web
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['ccall','UTF8ToString','FS','HEAPU8']"
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/toolkit_web.js)
target_link_options(starsim-web PRIVATE ${web_link_flags})
set_property(TARGET starsim-web APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/toolkit_web.js)

# The page's own files and the font, copied next to the program.
set(web_files index.html page.js page.css)
set(web_copies)
foreach(file ${web_files})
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
