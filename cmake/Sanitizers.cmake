# AddressSanitizer and UndefinedBehaviorSanitizer for every target defined
# after this file is included (compile and link flags alike).
#
# The first report aborts the program (-fno-sanitize-recover=all), so a test
# run under the sanitizers fails on any finding instead of printing it and
# passing. float-cast-overflow is named on its own: GCC leaves it out of
# -fsanitize=undefined, and a non-finite or out-of-range double converted to
# an integer is exactly the kind of fault hostile field texts could provoke.
option(STARSIM_SANITIZE "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(STARSIM_SANITIZE)
  set(STARSIM_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${STARSIM_SANITIZER_FLAGS})
  add_link_options(${STARSIM_SANITIZER_FLAGS})
  # With the sanitizers' instrumentation GCC 12 reports uninitialised members
  # inside its own <regex> and <functional> headers that are not there. The
  # ordinary build still checks this warning as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
