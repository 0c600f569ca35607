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
    # GCC 12's null check before a member of a thread_local record tests the
    # flags of the `add` that forms the record's address; in an executable
    # the linker turns that `add` into a `lea`, which sets no flags, so the
    # check reads whatever came before and, after a branch taken on zero,
    # reports a null pointer that is not there (every run start did). The
    # -ftls-model option cannot move it off that sequence, so this one check
    # is left out; a real null dereference still stops AddressSanitizer.
    add_compile_options(-fno-sanitize=null)
  endif()
endif()
