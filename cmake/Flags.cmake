# The language and the compiler flags of every build of the program's code:
# the program's own (the top-level CMakeLists.txt) and the Python
# extension's (python/CMakeLists.txt).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# compile_commands.json, for clang-tidy (scripts/lint.sh) and editors.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# The engine's results must be the same bit for bit in every build type and
# on every run: no fused multiply-add contraction (it changes rounding) and
# never -ffast-math. Set once here, for every target of every build.
add_compile_options(-Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math)
# Warnings are errors; OFF only to see them all at once while fixing them.
option(STARSIM_WERROR "Treat warnings as errors" ON)
if(STARSIM_WERROR)
  add_compile_options(-Werror)
endif()
# Implicit narrowing, signedness changes, shadowed names, C casts and
# functions without a declaration are where quiet bugs live.
set(STARSIM_STRICT_WARNINGS -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wmissing-declarations)
add_compile_options(${STARSIM_STRICT_WARNINGS})
